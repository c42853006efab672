/*
 * Decides whether a file can serve as the database by a chain of tests: header bytes, a read-only
 * open, SQLite's own check of the content, then its migration records against the embedded ones.
 * The first failed test ends the work, and an SQLite error on the way counts as a refusal.
 */
#include "backup/backup_check.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "backup/pending_restore.hpp"
#include "db/migrations.hpp"

namespace zel::backup {
namespace {

bool quick_check_passes(SQLite::Database& db) {
  SQLite::Statement check(db, "PRAGMA quick_check");
  // A sound file gives the single row "ok", a damaged one gives problem texts; the last step makes
  // sure no second row follows.
  return check.executeStep() && check.getColumn(0).getString() == "ok" && !check.executeStep();
}

// Embedded migrations without a record do not matter, so an older backup passes: records 1 to 3
// are accepted against 5 embedded ones.
bool migrations_are_known(SQLite::Database& db) {
  if (!db.tableExists(db::kMigrationTable)) return false;
  const auto known = db::embedded_migrations();
  SQLite::Statement records(db, fmt::format("SELECT version, success, checksum FROM {}", db::kMigrationTable));
  while (records.executeStep()) {
    const auto version = records.getColumn(0).getInt64();
    const auto migration =
        std::find_if(known.begin(), known.end(), [&](const auto& m) { return m.version == version; });
    if (migration == known.end() || records.getColumn(1).getInt64() != 1) return false;
    const auto checksum = records.getColumn(2);
    // The sizes are compared first, so memcmp cannot read past a shorter blob.
    if (checksum.getBytes() != static_cast<int>(migration->checksum.size()) ||
        std::memcmp(checksum.getBlob(), migration->checksum.data(), migration->checksum.size()) != 0) {
      return false;
    }
  }
  return true;
}

// The path as an SQLite URI file name: only these three characters have a meaning there.
std::string uri_path(const std::filesystem::path& file) {
  // One pass, so an added % is not escaped again: "a#5%.db" becomes "a%235%25.db".
  std::string out;
  for (char c : file.string()) {
    if (c == '%')
      out += "%25";
    else if (c == '?')
      out += "%3f";
    else if (c == '#')
      out += "%23";
    else
      out += c;
  }
  return out;
}

}  // namespace

bool is_restorable_database(const std::filesystem::path& file) {
  if (!backup::has_sqlite_header(file)) return false;
  try {
    // immutable: nothing is locked or created beside the file, and a stray journal is ignored.
    SQLite::Database db(fmt::format("file:{}?mode=ro&immutable=1", uri_path(file)),
                        SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    return quick_check_passes(db) && migrations_are_known(db);
  } catch (const SQLite::Exception&) {
    return false;
  }
}

}  // namespace zel::backup
