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
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(image.front().bytes.data(), static_cast<std::streamsize>(image.front().bytes.size()));
    out.close();
    if (!out) throw std::filesystem::filesystem_error("write", file, std::make_error_code(std::errc::io_error));
  }
  // Whole on the disk, and so is its name, before anything is written over it.
  platform::sync_file(file);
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
    if (copied_fresh) date_records_now(db);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec(fmt::format("PRAGMA synchronous = {}", synchronous));
    db.exec("PRAGMA foreign_keys = ON");
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e);
  }
}

}  // namespace

std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir) {
  const auto file = data_dir / kDatabaseFile;
  // The engine creates its journal files with the database file's mode.
  platform::make_owner_only(file, {"-wal", "-shm"});
  const bool copied_fresh = copy_fresh_database(file);
  // Migrated on the pool's first connection: a second connection would read the whole schema again.
  auto pool = Pool::open({.file = file, .foreign_keys = true, .max_connections = connections_for_this_machine()});
  {
    auto connection = pool->acquire();
    migrate(connection.db(), copied_fresh);
  }
  return pool;
}

}  // namespace zel::db
