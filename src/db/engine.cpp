#include "db/engine.hpp"

#include <sqlite3.h>

#include <mutex>

namespace zel::db {

void configure_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_SMALL_MALLOC, 1);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

}  // namespace zel::db
