#include "db/checkpointer.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <memory>

#include <spdlog/spdlog.h>

namespace zel::db {
namespace {

// Another checkpoint running at the same moment is no failure: it does the same work.
void checkpoint_passive(sqlite3* connection, const char* schema) {
  const int rc = sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) spdlog::warn("checkpoint failed: {}", sqlite3_errmsg(connection));
}

}  // namespace

Checkpointer::Checkpointer(std::filesystem::path file, int background_pages, int limit_pages)
    : file_(std::move(file)), background_pages_(background_pages), limit_pages_(limit_pages) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::after_commit(sqlite3* connection, const char* schema, int pages) {
  if (pages >= limit_pages_) {
    checkpoint_passive(connection, schema);
  } else if (pages >= background_pages_) {
    request();
  }
}

// A pool that never fills the log never starts the thread.
void Checkpointer::request() {
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return;
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wanted_.notify_one();
}

void Checkpointer::run() {
  std::unique_ptr<SQLite::Database> own;
  std::unique_lock guard(mutex_);
  for (;;) {
    wanted_.wait(guard, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    guard.unlock();
    try {
      if (!own) {
        own = std::make_unique<SQLite::Database>(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        // A connection finds the log only once it has read the database; until then its
        // checkpoints do nothing and say nothing.
        own->exec("PRAGMA schema_version");
      }
      checkpoint_passive(own->getHandle(), nullptr);
    } catch (const SQLite::Exception& e) {
      spdlog::warn("checkpoint connection failed: {}", e.what());
    }
    guard.lock();
  }
}

}  // namespace zel::db
