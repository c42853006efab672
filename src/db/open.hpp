#pragma once

#include <filesystem>
#include <memory>

#include "db/pool.hpp"

namespace zel::db {

inline constexpr const char* kDatabaseFile = "zel-davud.db";

// The engine's settings for the whole process, made before its first connection: once it has
// started, the engine refuses them and keeps its defaults.
void configure_engine();

// Brings "zel-davud.db" in the data folder to the program's schema on a single connection
// with foreign keys off and synchronous NORMAL, synced once at the end, then opens the main
// pool (8 connections and one per reader thread, foreign keys on, the engine's synchronous
// level). The database and its "-wal" and "-shm" files are made the owner's only (0600)
// first. Throws MigrationError, DbError or std::filesystem::filesystem_error.
std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir);

}  // namespace zel::db
