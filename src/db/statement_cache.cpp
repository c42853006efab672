#include "db/statement_cache.hpp"

namespace zel::db {

StatementCache::Lease::~Lease() {
  if (node_.empty()) return;  // moved from
  auto& statement = *node_.front().statement;
  // The outcome of the last step was already reported to the user of the lease.
  statement.tryReset();
  statement.clearBindings();
  cache_->give_back(node_);
}

StatementCache::Lease StatementCache::take(const char* sql) {
  std::list<Entry> node;
  if (const auto found = index_.find(sql); found != index_.end()) {
    node.splice(node.begin(), entries_, found->second);
    index_.erase(found);
  } else {
    node.push_back(Entry{sql, nullptr, {}});
    node.front().statement = std::make_unique<SQLite::Statement>(db_, sql);
  }
  return Lease(*this, std::move(node));
}

void StatementCache::give_back(std::list<Entry>& node) {
  if (index_.contains(node.front().sql)) return;  // a second copy made while the first was on loan
  entries_.splice(entries_.begin(), node);
  index_.emplace(entries_.front().sql, entries_.begin());
  while (entries_.size() > capacity_) {
    index_.erase(entries_.back().sql);
    entries_.pop_back();
  }
}

}  // namespace zel::db
