#include "db/engine.hpp"

#include <sqlite3.h>

namespace zel::db {

void configure_engine() {
  sqlite3_config(SQLITE_CONFIG_SMALL_MALLOC, 1);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace zel::db
