#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

#include "db/statement_cache.hpp"

namespace zel::db {

// A connection of the pool: the engine's connection with the cache of its prepared statements,
// which the statement helpers use for every SQL text they run on it.
class Database : public SQLite::Database {
 public:
  static constexpr std::size_t kCachedStatements = 64;

  Database(const std::string& file, int flags) : SQLite::Database(file, flags), statements_(*this, kCachedStatements) {}

  StatementCache& statements() { return statements_; }

 private:
  // A member, so its statements are finalised before the base class closes the connection.
  StatementCache statements_;
};

}  // namespace zel::db
