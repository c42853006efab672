/*
 * Brings a database's schema to the state the program carries, using one table of records to tell
 * what has already run. The records are read and checked before any migration executes; then the
 * list is walked in order, each unrecorded entry running in one transaction with its own record.
 * An empty database can skip most of that walk by running the whole schema as one script. Engine
 * failures on the way leave as MigrationError, with the codes by which a caller recognises a full
 * disk.
 */
#include "db/migrations.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

#include "embedded/embedded.hpp"
#include "platform/digest.hpp"

namespace zel::db {
namespace {

std::array<unsigned char, 48> sha384(std::string_view bytes) {
  const auto digest = platform::sha384(bytes);
  if (!digest) throw std::runtime_error("SHA-384 failed");
  return *digest;
}

[[noreturn]] void fail(const SQLite::Exception& e, SQLite::Database& db) {
  throw MigrationError(fmt::format("while executing migrations: (code: {}) {}", e.getExtendedErrorCode(), e.what()),
                       e.getExtendedErrorCode(), sqlite3_system_errno(db.getHandle()));
}

struct Recorded {
  bool success;
  std::string checksum;
};

std::map<std::int64_t, Recorded> read_records(SQLite::Database& db) {
  std::map<std::int64_t, Recorded> records;
  SQLite::Statement stmt(db,
                         fmt::format("SELECT version, success, checksum FROM {} ORDER BY version", kMigrationTable));
  while (stmt.executeStep()) {
    // The column's bytes belong to the statement and last only until its next step, so the record
    // takes a copy.
    const auto blob = stmt.getColumn(2);
    records[stmt.getColumn(0).getInt64()] = {
        stmt.getColumn(1).getInt() != 0,
        std::string(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes()))};
  }
  return records;
}

// Writes TRUE outright because it shares the transaction of the work it records: a failure undoes
// both and no row remains.
void record(SQLite::Database& db, const Migration& m, std::chrono::nanoseconds elapsed) {
  SQLite::Statement insert(db, fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                           "VALUES (?, ?, TRUE, ?, ?)",
                                           kMigrationTable));
  insert.bind(1, static_cast<std::int64_t>(m.version));
  insert.bind(2, m.description);
  insert.bind(3, m.checksum.data(), static_cast<int>(m.checksum.size()));
  insert.bind(4, static_cast<std::int64_t>(elapsed.count()));
  insert.exec();
}

template <typename Work>
void in_transaction(SQLite::Database& db, Work&& work) {
  db.exec("BEGIN");
  try {
    work();
    db.exec("COMMIT");
  } catch (...) {
    // A failing ROLLBACK is swallowed so that the rethrow below still carries the first error,
    // from the work or from COMMIT.
    try {
      db.exec("ROLLBACK");
    } catch (const SQLite::Exception&) {
      // the failed statement may already have ended the transaction
    }
    throw;
  }
}

// One commit per migration, its record and timing included: each commit is a sync.
void apply(SQLite::Database& db, const Migration& m) {
  // The script runs inside this BEGIN and cannot hold one of its own: SQLite refuses nested ones.
  // The recorded time stops before COMMIT, so it leaves out the sync.
  in_transaction(db, [&] {
    const auto started = std::chrono::steady_clock::now();
    db.exec(std::string(m.sql));
    record(db, m, std::chrono::steady_clock::now() - started);
  });
}

// Compares tbl_name, not name: a BIGINT primary key, unlike an INTEGER one, gets an automatic
// index, whose row has another name but the same tbl_name and would otherwise count as content.
bool holds_only_the_records(SQLite::Database& db) {
  SQLite::Statement others(db,
                           fmt::format("SELECT count(*) FROM sqlite_master WHERE tbl_name <> '{}'", kMigrationTable));
  return others.executeStep() && others.getColumn(0).getInt64() == 0;
}

// With a snapshot at version 12, migrations 1 to 12 get a record of zero duration and 13 is left
// to apply_missing. A failure undoes script and records together, so the next run can take the
// snapshot again.
void apply_snapshot(SQLite::Database& db, std::span<const Migration> migrations, const SchemaSnapshot& fresh) {
  in_transaction(db, [&] {
    db.exec(std::string(fresh.sql));
    for (const auto& m : migrations) {
      if (m.version <= fresh.version) record(db, m, {});
    }
  });
}

bool recorded_as_the_program_has_it(const Migration& m, const std::map<std::int64_t, Recorded>& records) {
  const auto it = records.find(m.version);
  return it != records.end() &&
         it->second.checksum == std::string_view(reinterpret_cast<const char*>(m.checksum.data()), m.checksum.size());
}

// Creates the records table when absent, so a new database yields an empty map. Checksums are
// compared later, as apply_missing reaches each migration.
std::map<std::int64_t, Recorded> checked_records(SQLite::Database& db, std::span<const Migration> migrations) {
  std::map<std::int64_t, Recorded> records;
  try {
    db.exec(
        fmt::format("CREATE TABLE IF NOT EXISTS {} (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                    "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
                    "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)",
                    kMigrationTable));
    records = read_records(db);
  } catch (const SQLite::Exception& e) {
    fail(e, db);
  }

  for (const auto& [version, recorded] : records) {
    if (!recorded.success) {
      throw MigrationError(
          fmt::format("migration {} is partially applied; repair the database and remove its row from the {} table",
                      version, kMigrationTable));
    }
  }
  for (const auto& [version, recorded] : records) {
    const bool known =
        std::any_of(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.version == version; });
    if (!known) {
      throw MigrationError(
          fmt::format("migration {} was previously applied but is missing in the resolved migrations", version));
    }
  }
  return records;
}

// Each success is committed before the next begins, so a failure keeps the earlier ones and a
// later run resumes there. Gaps are filled too: with 1 and 3 recorded, 2 is applied.
void apply_missing(SQLite::Database& db, std::span<const Migration> migrations,
                   const std::map<std::int64_t, Recorded>& records) {
  for (const auto& m : migrations) {
    if (records.contains(m.version)) {
      if (!recorded_as_the_program_has_it(m, records)) {
        throw MigrationError(fmt::format("migration {} was previously applied but has been modified", m.version));
      }
      continue;
    }
    try {
      apply(db, m);
    } catch (const SQLite::Exception& e) {
      fail(e, db);
    }
  }
}

Migration named_migration(std::string_view file_name, std::string_view sql,
                          const std::array<unsigned char, 48>& checksum) {
  const auto underscore = file_name.find('_');
  if (underscore == std::string_view::npos || !file_name.ends_with(".sql")) {
    throw std::invalid_argument(fmt::format("bad migration file name: {}", file_name));
  }
  std::int64_t version = 0;
  // Parsing stops at the first character that is no digit, hence the check on `end`: "12a_x.sql"
  // yields 12 but stops before the underscore and is refused.
  const auto [end, ec] = std::from_chars(file_name.data(), file_name.data() + underscore, version);
  if (ec != std::errc() || end != file_name.data() + underscore) {
    throw std::invalid_argument(fmt::format("bad migration file name: {}", file_name));
  }
  // The 5 counts the underscore and ".sql": "0003_add_tables.sql" has 19 characters and its
  // underscore at 4, which leaves 10 for "add_tables".
  std::string description(file_name.substr(underscore + 1, file_name.size() - underscore - 5));
  std::replace(description.begin(), description.end(), '_', ' ');
  return Migration{version, std::move(description), sql, checksum};
}

}  // namespace

// The migration keeps a view of `sql`, so the text must outlive it.
Migration make_migration(std::string_view file_name, std::string_view sql) {
  return named_migration(file_name, sql, sha384(sql));
}

std::vector<Migration> embedded_migrations() {
  std::vector<Migration> out;
  for (const auto& file : embedded::migrations::files()) {
    if (file.path.find('/') != std::string_view::npos) continue;  // the schema snapshot's folder
    // Hashed at build time: a start then needs no digest, nor the crypto library's set-up.
    out.push_back(named_migration(file.path, file.bytes, file.sha384));
  }
  // Sorted by number, since apply_missing runs the list as given and text order would put "10_"
  // before "9_".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
  return out;
}

SchemaSnapshot embedded_schema() {
  constexpr std::string_view kPath = "schema/current.sql";
  constexpr std::string_view kMark = "after migration ";
  for (const auto& file : embedded::migrations::files()) {
    if (file.path != kPath) continue;
    const auto first_line = file.bytes.substr(0, file.bytes.find('\n'));
    const auto mark = first_line.find(kMark);
    SchemaSnapshot out{0, file.bytes};
    // The number must follow the mark directly; what comes after its digits is ignored.
    if (mark == std::string_view::npos ||
        std::from_chars(first_line.data() + mark + kMark.size(), first_line.data() + first_line.size(), out.version)
                .ec != std::errc()) {
      throw std::invalid_argument(fmt::format("{} does not say its version on its first line", kPath));
    }
    return out;
  }
  throw std::invalid_argument(fmt::format("{} is not in the program", kPath));
}

// Unlike checked_records it never creates the table, so it also works on a connection that refuses
// writes.
bool is_up_to_date(SQLite::Database& db, std::span<const Migration> migrations) {
  std::map<std::int64_t, Recorded> records;
  try {
    if (!db.tableExists(kMigrationTable)) return false;
    records = read_records(db);
  } catch (const SQLite::Exception&) {
    return false;
  }
  const bool all_recorded = std::all_of(migrations.begin(), migrations.end(),
                                        [&](const Migration& m) { return recorded_as_the_program_has_it(m, records); });
  const bool all_succeeded =
      std::all_of(records.begin(), records.end(), [](const auto& r) { return r.second.success; });
  // Versions being distinct, equal counts rule out extra records: 12 migrations all recorded
  // beside a thirteenth record give 13 against 12.
  return all_recorded && all_succeeded && records.size() == migrations.size();
}

void date_records_now(SQLite::Database& db) {
  try {
    db.exec(fmt::format("UPDATE {} SET installed_on = CURRENT_TIMESTAMP", kMigrationTable));
  } catch (const SQLite::Exception& e) {
    fail(e, db);
  }
}

void run_migrations(SQLite::Database& db, std::span<const Migration> migrations) {
  apply_missing(db, migrations, checked_records(db, migrations));
}

void run_migrations(SQLite::Database& db, std::span<const Migration> migrations, const SchemaSnapshot& fresh) {
  auto records = checked_records(db, migrations);
  // A snapshot whose version the list lacks is not used, and the migrations run one by one
  // instead.
  const bool covered =
      std::any_of(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.version == fresh.version; });
  try {
    if (records.empty() && covered && holds_only_the_records(db)) {
      apply_snapshot(db, migrations, fresh);
      // Read again so that apply_missing skips what the snapshot covered; with the old empty map
      // it would run those migrations over the finished schema.
      records = read_records(db);
    }
  } catch (const SQLite::Exception& e) {
    fail(e, db);
  }
  apply_missing(db, migrations, records);
}

}  // namespace zel::db
