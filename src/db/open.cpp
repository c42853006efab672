#include "db/open.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "db/error.hpp"
#include "db/migrations.hpp"
#include "db/statement.hpp"
#include "embedded/embedded.hpp"
#include "platform/private_files.hpp"
#include "platform/sync_file.hpp"

namespace zel::db {
namespace {

// The writers, the blocking work and the I/O threads' short reads share these; the readers'
// pool has as many threads as cores, each with its own on top.
constexpr std::size_t kSharedConnections = 8;

std::size_t connections_for_this_machine() {
  return kSharedConnections + std::max(2u, std::thread::hardware_concurrency());
}

// A data folder's first start copies the database the build migrated (tools/): executing the
// schema statement by statement was most of that start. Only an empty file without a log is new.
bool copy_fresh_database(const std::filesystem::path& file) {
  if (std::filesystem::file_size(file) != 0 || std::filesystem::exists(file.string() + "-wal")) return false;
  const auto image = embedded::fresh_database::files();
  if (image.empty()) return false;
  // Whole under another name first: a start killed half-way must not leave a torn database that
  // the next start would no longer take for new.
  const std::filesystem::path copy = file.string() + ".fresh";
  platform::make_owner_only(copy);
  {
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(image.front().bytes.data(), static_cast<std::streamsize>(image.front().bytes.size()));
    out.close();
    if (!out) throw std::filesystem::filesystem_error("write", copy, std::make_error_code(std::errc::io_error));
  }
  platform::sync_file(copy);
  std::filesystem::rename(copy, file);
  platform::sync_file(file.parent_path());
  return true;
}

// At NORMAL a crash may lose the last migrations applied but never leaves one half-done:
// each is one transaction. The checkpoint then syncs them all to the file once, instead of
// once per migration. The connection is given back as the pool opened it.
void migrate(Database& db, bool copied_fresh) {
  try {
    const auto synchronous = query_scalar<std::int64_t>(db, "PRAGMA synchronous");
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("PRAGMA synchronous = NORMAL");
    run_migrations(db, embedded_migrations(), embedded_schema());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec(fmt::format("PRAGMA synchronous = {}", synchronous));
    db.exec("PRAGMA foreign_keys = ON");
    // One commit at the engine's level: one sync of the log, where a checkpoint would take three.
    if (copied_fresh) date_records_now(db);
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e, db);
  }
}

// A start whose writes found no room: the migrations, the version record and the recovery
// code need writes, so the start goes on only when none is needed to serve.
bool found_no_room(const std::exception& e) {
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

std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir, std::shared_ptr<const Clock> clock) {
  const auto file = data_dir / kDatabaseFile;
  // The engine creates its journal files with the database file's mode.
  platform::make_owner_only(file, {"-wal", "-shm"});
  const bool copied_fresh = copy_fresh_database(file);
  const PoolOptions options{
      .file = file, .foreign_keys = true, .max_connections = connections_for_this_machine(), .clock = std::move(clock)};
  try {
    // Migrated on the pool's first connection: a second connection would read the whole schema again.
    auto pool = Pool::open(options);
    auto connection = pool->acquire();
    migrate(connection.db(), copied_fresh);
    return pool;
  } catch (const std::exception& e) {
    if (!found_no_room(e)) throw;
    auto pool = open_read_only(options, e);
    if (!pool) throw;
    return pool;
  }
}

}  // namespace zel::db
