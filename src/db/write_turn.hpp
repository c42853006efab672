#pragma once

#include <optional>

#include "db/error.hpp"

namespace zel::db {

class Transaction;

// The state of one write transaction on the writers' connection. While it lasts, only its own
// COMMIT may commit: once SQLite has rolled the transaction back (an I/O error, a full disk, no
// memory), a statement that a caller runs after catching the error would otherwise commit alone
// in autocommit. The failure that ended it is kept, so that every later statement of the write,
// and the write itself, fails with it. The hooks and the statement helpers tell it what they
// see; only the transaction begins its commit.
class WriteTurn {
 public:
  // The engine rolled the transaction back (the rollback hook).
  void ended_by_engine() noexcept { ended_ = true; }
  // A statement of the write failed with `error`: the first one after the engine's rollback is
  // what ended it.
  void failed(const DbError& error) {
    if (ended_ && !ending_) ending_ = error;
  }
  // Before a statement runs: throws what ended the write, if something did.
  void check() const {
    if (ending_) throw *ending_;
  }
  // For the commit hook: whether a commit now is the transaction's own COMMIT.
  bool may_commit() const { return committing_; }
  bool ended() const { return ended_; }

 private:
  friend class Transaction;

  const std::optional<DbError>& ending() const { return ending_; }

  bool committing_ = false;
  bool ended_ = false;
  std::optional<DbError> ending_;
};

}  // namespace zel::db
