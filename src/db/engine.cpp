#include "db/engine.hpp"

#include <sqlite3.h>

#include <mutex>
#include <optional>

#include "common/thread_level.hpp"

namespace zel::db {
namespace {

// The library's locks as it made them, wrapped below.
sqlite3_mutex_methods library_mutexes{};

// The library's locks that the calling thread holds, and the level it held them from.
thread_local int locks_held = 0;
thread_local std::optional<Foreground> held_level;

void raise_for_lock() {
  if (locks_held++ == 0) held_level.emplace();
}

void back_from_lock() {
  if (--locks_held == 0) held_level.reset();
}

void enter(sqlite3_mutex* mutex) {
  raise_for_lock();
  library_mutexes.xMutexEnter(mutex);
}

int try_enter(sqlite3_mutex* mutex) {
  raise_for_lock();
  const int rc = library_mutexes.xMutexTry(mutex);
  if (rc != SQLITE_OK) back_from_lock();
  return rc;
}

void leave(sqlite3_mutex* mutex) {
  library_mutexes.xMutexLeave(mutex);
  back_from_lock();
}

// Every read's start and end takes the lock of the log's shared index, which the I/O threads'
// reads take too: a reader of the idle level holds it, and the library's other locks, at the
// ordinary one.
void wrap_library_mutexes() {
  // The library chooses its own locks when it starts, and tells them only while stopped.
  sqlite3_initialize();
  sqlite3_shutdown();
  if (sqlite3_config(SQLITE_CONFIG_GETMUTEX, &library_mutexes) != SQLITE_OK || library_mutexes.xMutexEnter == nullptr)
    return;
  auto wrapped = library_mutexes;
  wrapped.xMutexEnter = enter;
  if (library_mutexes.xMutexTry != nullptr) wrapped.xMutexTry = try_enter;
  wrapped.xMutexLeave = leave;
  sqlite3_config(SQLITE_CONFIG_MUTEX, &wrapped);
}

}  // namespace

void configure_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Once the library runs, it refuses them all: wrapping its locks then would stop it under
    // the connections that use it. The settings outlive the restart that tells the locks.
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return;
    wrap_library_mutexes();
    sqlite3_config(SQLITE_CONFIG_SMALL_MALLOC, 1);
  });
}

}  // namespace zel::db
