#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/pool.hpp"

namespace zel::db {

inline constexpr const char* kDatabaseFile = "zel-davud.db";

// Opens the pool of "zel-davud.db" in the data folder (8 connections and one per reader thread,
// foreign keys on, the engine's synchronous level) and brings the database to the program's
// schema on its first connection, with foreign keys off and synchronous NORMAL meanwhile, synced
// once at the end; a new (empty) file gets the database the build migrated, its records dated
// now. The database and its "-wal" and "-shm" files are made the owner's only (0600) first.
// A new database that cannot be opened whole is removed again, so that the next start takes
// the folder for new. When the start finds no room to write (a full disk, a read-only file) and
// the file already has the program's schema, the pool reads it read-only and refuses the writes
// until one goes through (WriteState, on `clock`). Throws platform::DiskFull when the disk is
// full, UnusableDatabase for a file that is damaged, no SQLite database or another program's,
// else MigrationError, DbError or std::system_error. The pool watches `watched_tables`
// (Pool::watched_changes).
std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir,
                                    std::shared_ptr<const Clock> clock = std::make_shared<const SystemClock>(),
                                    std::vector<std::string> watched_tables = {});

// The database file is damaged, no SQLite database at all, or another program's.
class UnusableDatabase : public std::runtime_error {
 public:
  UnusableDatabase(std::filesystem::path file, const std::string& engine_text)
      : std::runtime_error(engine_text), file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace zel::db
