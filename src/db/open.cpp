#include "db/open.hpp"

#include "db/migrations.hpp"
#include "platform/private_files.hpp"

namespace zel::db {

std::shared_ptr<Pool> open_database(const std::filesystem::path& data_dir) {
  const auto file = data_dir / kDatabaseFile;
  // The engine creates its journal files with the database file's mode.
  platform::make_owner_only(file, {"-wal", "-shm"});
  {
    auto migration_pool = Pool::open({.file = file, .foreign_keys = false, .max_connections = 1});
    auto connection = migration_pool->acquire();
    run_migrations(connection.db(), embedded_migrations());
  }
  return Pool::open({.file = file, .foreign_keys = true, .max_connections = 8});
}

}  // namespace zel::db
