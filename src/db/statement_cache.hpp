#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/statement_columns.hpp"

namespace zel::db {

// The prepared statements of one connection by SQL text, so that a statement the program runs
// again is not compiled again. Bounded: beyond the capacity the least recently used statement is
// finalised. Used by one thread at a time, as its connection is.
class StatementCache {
  struct Entry {
    std::string sql;
    std::unique_ptr<SQLite::Statement> statement;
    StatementColumns columns;
  };

 public:
  // A statement on loan; it goes back to the cache reset, with its bindings cleared, so a
  // finished read holds no snapshot and the next user starts from unbound parameters.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : cache_(other.cache_) { node_.splice(node_.begin(), other.node_); }
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    SQLite::Statement& operator*() const { return *node_.front().statement; }
    StatementColumns& columns() { return node_.front().columns; }

   private:
    friend class StatementCache;
    Lease(StatementCache& cache, std::list<Entry> node) : cache_(&cache), node_(std::move(node)) {}

    StatementCache* cache_;
    std::list<Entry> node_;  // one entry, spliced out of the cache and back without allocating
  };

  StatementCache(SQLite::Database& db, std::size_t capacity) : db_(db), capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached statement of `sql`, else one prepared now (also when the cached one is on loan,
  // as when a row decoder runs the same statement again). Throws SQLite::Exception.
  Lease take(const char* sql);

  std::size_t size() const { return entries_.size(); }

 private:
  void give_back(std::list<Entry>& node);

  SQLite::Database& db_;
  std::size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace zel::db
