#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>

#include "db/statement_cache.hpp"
#include "db/write_turn.hpp"

namespace zel::db {

// A connection of the pool: the engine's connection with the cache of its prepared statements,
// which the statement helpers use for every SQL text they run on it, and the write transaction
// it runs, if any.
class Database : public SQLite::Database {
 public:
  static constexpr std::size_t kCachedStatements = 64;

  Database(const std::string& file, int flags) : SQLite::Database(file, flags), statements_(*this, kCachedStatements) {}

  StatementCache& statements() { return statements_; }

  // The write transaction it runs, for that transaction's length; none outside one.
  WriteTurn* turn() { return turn_ ? &*turn_ : nullptr; }

 private:
  friend class Transaction;
  WriteTurn& begin_turn() { return turn_.emplace(); }
  void end_turn() { turn_.reset(); }

  // A member, so its statements are finalised before the base class closes the connection.
  StatementCache statements_;
  std::optional<WriteTurn> turn_;
};

}  // namespace zel::db
