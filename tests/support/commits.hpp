#pragma once
// How many transactions a piece of work commits on a connection: each is a sync of the disk.

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <functional>

namespace zel::test {

inline int commits_during(SQLite::Database& db, const std::function<void()>& work) {
  int commits = 0;
  sqlite3_commit_hook(
      db.getHandle(),
      [](void* count) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &commits);
  work();
  sqlite3_commit_hook(db.getHandle(), nullptr, nullptr);
  return commits;
}

}  // namespace zel::test
