#pragma once

#include <filesystem>
#include <memory>

#include "db/pool.hpp"

namespace zel::db {

inline constexpr const char* kDatabaseFile = "zel-davud.db";

// Opens the pool of "zel-davud.db" in the data folder (8 connections and one per reader thread,
// foreign keys on, the engine's synchronous level) and brings the database to the program's
// schema on its first connection, with foreign keys off and synchronous NORMAL meanwhile, synced
// once at the end; a new (empty) file gets the database the build migrated, its records dated
// now. The database and its "-wal" and "-shm" files are made the owner's only (0600) first.
// When that finds no room to write (a full disk, a read-only file) and the file already has the
// program's schema, the pool reads it read-only and refuses the writes until one goes through
// (WriteState, on `clock`). Throws MigrationError, DbError or std::system_error.
std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir,
                                    std::shared_ptr<const Clock> clock = std::make_shared<const SystemClock>());

}  // namespace zel::db
