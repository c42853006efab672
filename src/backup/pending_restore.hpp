#pragma once
// The start-up half of a restore: the database named by the marker "restore_pending.flag"
// replaces "zel-davud.db" before anything opens it.

#include <filesystem>

#include "backup/restore_marker.hpp"
#include "common/clock.hpp"

namespace zel::backup {

// Where the replaced database is kept, with its journal, in case the restore was a mistake.
inline constexpr const char* kBeforeRestoreSuffix = ".before-restore";
// Where a replaced database that the program could not use is kept, with the time of the restore.
inline constexpr const char* kUnusableSuffix = ".unusable-";

enum class RestoreOutcome {
  NoMarker,
  Applied,
  SourceMissing,  // the marker was dropped, the database left alone
  NotADatabase,   // likewise: the named file does not start with the SQLite header
};

struct RestoreResult {
  RestoreOutcome outcome;
  std::filesystem::path source;         // the file the marker named
  std::filesystem::path unusable_kept;  // where an unusable live database went; empty for none
};

// Copies the named file beside the database, drops the previous kept copy, records in the
// marker that the copy is whole, sets the database aside as the kept copy and puts the copy in
// its place. A live database that the start would not take (is_restorable_database: damaged,
// another program's, unreadable) is not the kept copy: it goes, with its "-wal" and "-shm", to
// its name followed by kUnusableSuffix and the UTC time of `now` ("%Y%m%d-%H%M%S"), and the
// earlier kept copy stays. A start killed at any step goes on from the marker and the files as
// they were left, so that the kept copy is always the database as it was before the restore.
// The marker stays, at its last step, until the start removes it (remove_restore_marker) once it
// has listed the backups that the restored database does not know: a start killed or refused
// its writes before then lists them at the next.
// Throws std::runtime_error with the file system's text when the marker cannot be read or
// written, or the copy fails; a failed copy leaves the database and the marker as they were.
RestoreResult apply_pending_restore(const std::filesystem::path& data_dir, Instant now);

// A file whose first 16 bytes are "SQLite format 3" and a NUL.
bool has_sqlite_header(const std::filesystem::path& file);

}  // namespace zel::backup
