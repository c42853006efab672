#include "auth/account_cache.hpp"

#include <stdexcept>

#include "auth/user_store.hpp"
#include "common/thread_level.hpp"

namespace zel::auth {

AccountCache::AccountCache(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) {
  if (!pool_->watches(kUsersTable)) throw std::logic_error("the pool does not watch the users table");
}

std::optional<std::string> AccountCache::active_role(const std::string& id) {
  // Its lock is the I/O threads' too; the one-row read it may take is short.
  const Foreground sharing;
  // Taken before the read: a change committed after it moves the count, and the entry is stale.
  const auto now = pool_->watched_changes(kUsersTable);
  {
    std::lock_guard lock(mutex_);
    const auto found = roles_.find(id);
    if (found != roles_.end() && found->second.read_at == now) return found->second.role;
  }
  auto role = auth::active_role(pool_->acquire().db(), id);
  std::lock_guard lock(mutex_);
  if (roles_.size() >= kMaxAccounts) roles_.clear();
  roles_.insert_or_assign(id, Entry{role, now});
  return role;
}

}  // namespace zel::auth
