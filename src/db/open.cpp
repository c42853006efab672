#include "db/open.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/error.hpp"
#include "db/migrations.hpp"
#include "db/statement.hpp"
#include "embedded/embedded.hpp"
#include "platform/disk_full.hpp"
#include "platform/private_files.hpp"
#include "platform/sync_file.hpp"
#include "platform/usable_cores.hpp"

namespace zel::db {
namespace {

// The writers, the blocking work and the I/O threads' short reads share these; the readers'
// pool has as many threads as cores, each with its own on top.
constexpr std::size_t kSharedConnections = 8;

constexpr const char* kCountSchemaRows = "SELECT count(*) FROM sqlite_master";

std::size_t connections_for_this_machine() {
  return kSharedConnections + std::max<std::size_t>(2, platform::usable_cores());
}

// A file that does not exist yet, or that is empty without a log, is new.
bool is_new_database(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory;
  return size == 0 && !std::filesystem::exists(file.string() + "-wal");
}

void remove_database_files(const std::filesystem::path& file) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ignored);
}

// A data folder's first start copies the database the build migrated (tools/): executing the
// schema statement by statement was most of that start.
bool copy_fresh_database(const std::filesystem::path& file) {
  if (!is_new_database(file)) return false;
  const auto image = embedded::fresh_database::files();
  if (image.empty()) return false;
  // Whole under another name first: a start that fails or is killed half-way must not leave a
  // torn database that the next start would no longer take for new.
  const std::filesystem::path copy = file.string() + ".fresh";
  try {
    platform::write_owner_only(copy, {image.front().bytes.data(), image.front().bytes.size()});
    std::filesystem::rename(copy, file);
  } catch (const platform::DiskFull&) {
    remove_database_files(copy);
    throw platform::DiskFull(file);
  } catch (...) {
    remove_database_files(copy);
    throw;
  }
  platform::sync_file(file.parent_path());
  return true;
}

// A full disk and an unusable file are reported with the file's path; the caller rethrows
// anything else as it came.
void throw_if_full_or_unusable(const std::filesystem::path& file, int extended_code, int system_errno) {
  const int primary = extended_code & 0xff;
  if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && platform::is_disk_full(system_errno))) {
    throw platform::DiskFull(file);
  }
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) throw UnusableDatabase(file, sqlite3_errstr(primary));
}

// At NORMAL a crash may lose the last migrations applied but never leaves one half-done:
// each is one transaction. The checkpoint then syncs them all to the file once, instead of
// once per migration. The connection is given back as the pool opened it.
void migrate(Database& db, const std::filesystem::path& file, bool copied_fresh) {
  try {
    const auto synchronous = query_scalar<std::int64_t>(db, "PRAGMA synchronous");
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("PRAGMA synchronous = NORMAL");
    // Tables without the migrations' records are another program's, which migrating would mix
    // with ours.
    if (!db.tableExists(kMigrationTable) && query_scalar<std::int64_t>(db, kCountSchemaRows) > 0) {
      throw UnusableDatabase(file, "aucune migration enregistree");
    }
    run_migrations(db, embedded_migrations(), embedded_schema());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec(fmt::format("PRAGMA synchronous = {}", synchronous));
    db.exec("PRAGMA foreign_keys = ON");
    // One commit at the engine's level: one sync of the log, where a checkpoint would take three.
    if (copied_fresh) date_records_now(db);
  } catch (const SQLite::Exception& e) {
    throw_if_full_or_unusable(file, e.getExtendedErrorCode(), sqlite3_system_errno(db.getHandle()));
    throw DbError::from_sqlite(e, db);
  } catch (const MigrationError& e) {
    throw_if_full_or_unusable(file, e.extended_code(), sqlite3_system_errno(db.getHandle()));
    throw;
  } catch (const DbError& e) {
    throw_if_full_or_unusable(file, e.extended_code(), sqlite3_system_errno(db.getHandle()));
    throw;
  }
}

std::shared_ptr<Pool> open_and_migrate(const PoolOptions& options, bool copied_fresh) {
  const auto& file = options.file;
  // The engine creates its journal files with the database file's mode.
  platform::make_owner_only(file, {"-wal", "-shm"});
  std::shared_ptr<Pool> pool;
  try {
    pool = Pool::open(options);
  } catch (const DbError& e) {
    throw_if_full_or_unusable(file, e.extended_code(), 0);
    throw;
  }
  // Migrated on the pool's first connection: a second connection would read the whole schema again.
  {
    auto connection = pool->acquire();
    migrate(connection.db(), file, copied_fresh);
  }
  return pool;
}

// A start whose writes found no room: the migrations, the version record and the recovery
// code need writes, so the start goes on only when none is needed to serve.
bool found_no_room(const std::exception& e) {
  if (dynamic_cast<const platform::DiskFull*>(&e) != nullptr) return true;
  if (const auto* db_error = dynamic_cast<const DbError*>(&e)) return db_error->cannot_write();
  if (const auto* migration = dynamic_cast<const MigrationError*>(&e)) {
    return DbError::leaves_no_room(migration->extended_code(), migration->system_errno());
  }
  return false;
}

// The file read as it is, the writes refused; none when it lacks migrations, which only writes
// could apply.
std::shared_ptr<Pool> open_read_only(PoolOptions options, const std::exception& cause) {
  options.writable = false;
  options.refusal = cause.what();
  try {
    auto pool = Pool::open(std::move(options));
    auto connection = pool->acquire();
    if (!is_up_to_date(connection.db(), embedded_migrations())) return nullptr;
    return pool;
  } catch (const DbError&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir, std::shared_ptr<const Clock> clock,
                                    std::vector<std::string> watched_tables) {
  const auto file = data_dir / kDatabaseFile;
  const bool copied_fresh = copy_fresh_database(file);
  const PoolOptions options{.file = file,
                            .foreign_keys = true,
                            .max_connections = connections_for_this_machine(),
                            .watched_tables = std::move(watched_tables),
                            .clock = std::move(clock)};
  try {
    return open_and_migrate(options, copied_fresh);
  } catch (const std::exception& e) {
    // Nothing of the user's is in it yet: the next start begins again from new.
    if (copied_fresh) {
      remove_database_files(file);
      throw;
    }
    if (!found_no_room(e)) throw;
    auto pool = open_read_only(options, e);
    if (!pool) throw;
    return pool;
  }
}

}  // namespace zel::db
