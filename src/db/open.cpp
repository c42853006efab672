#include "db/open.hpp"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "db/error.hpp"
#include "db/migrations.hpp"
#include "platform/private_files.hpp"

namespace zel::db {
namespace {

// The writers, the blocking work and the I/O threads' short reads share these; the readers'
// pool has as many threads as cores, each with its own on top.
constexpr std::size_t kSharedConnections = 8;

std::size_t connections_for_this_machine() {
  return kSharedConnections + std::max(2u, std::thread::hardware_concurrency());
}

// At NORMAL a crash may lose the last migrations applied but never leaves one half-done:
// each is one transaction. The checkpoint then syncs them all to the file once, instead of
// once per migration.
void migrate(Database& db) {
  try {
    db.exec("PRAGMA synchronous = NORMAL");
    run_migrations(db, embedded_migrations(), embedded_schema());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e);
  }
}

}  // namespace

// Memory statistics take one mutex of the whole process around each of the engine's allocations
// and frees; nothing reads them, and an order spent a tenth of its instructions on them.
void configure_engine() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir) {
  const auto file = data_dir / kDatabaseFile;
  // The engine creates its journal files with the database file's mode.
  platform::make_owner_only(file, {"-wal", "-shm"});
  {
    auto migration_pool = Pool::open({.file = file, .foreign_keys = false, .max_connections = 1});
    auto connection = migration_pool->acquire();
    migrate(connection.db());
  }
  return Pool::open({.file = file, .foreign_keys = true, .max_connections = connections_for_this_machine()});
}

}  // namespace zel::db
