#pragma once

#include <optional>

#include "db/error.hpp"

namespace zel::db {

// The state of one write transaction on the writers' connection, which its hooks consult. While
// it lasts, only its own COMMIT may commit: once SQLite has rolled the transaction back (an I/O
// error, a full disk, no memory), a statement that a caller runs after catching the error would
// otherwise commit alone in autocommit. The failure that ended it is kept, so that every later
// statement of the write, and the write itself, fails with it.
struct WriteTurn {
  bool committing = false;
  bool ended = false;  // by the engine's own rollback
  std::optional<DbError> ending;

  // A statement of the write failed with `error`: the first one after the engine's rollback is
  // what ended it.
  void failed(const DbError& error) {
    if (ended && !ending) ending = error;
  }
  // Throws what ended the write, if something did.
  void check() const {
    if (ending) throw *ending;
  }
};

}  // namespace zel::db
