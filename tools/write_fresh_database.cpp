// Writes the database a fresh data folder starts from, which the program carries: the migration
// runner's own work on an empty file, done once by the build instead of at every first start.
//   zel_write_fresh_database FILE

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "db/migrations.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "zel_write_fresh_database FILE\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  try {
    std::filesystem::create_directories(file.parent_path());
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // As the program's pool opens it, and as it migrates.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA foreign_keys = OFF");
    zel::db::run_migrations(db, zel::db::embedded_migrations(), zel::db::embedded_schema());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zel_write_fresh_database: %s\n", e.what());
    return 1;
  }
  return 0;
}
