#include "db/checkpointer.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <memory>

#include <spdlog/spdlog.h>

namespace zel::db {
namespace {

struct CheckpointOutcome {
  int log = -1;        // the log's length after it, -1 when it could not run
  bool freed = false;  // every frame copied and no reader in the log: the next write starts it over
};

// SQLITE_BUSY only means that a reader kept some frames or the log.
CheckpointOutcome run_checkpoint(sqlite3* connection, int mode) {
  CheckpointOutcome out;
  int copied = -1;
  const int rc = sqlite3_wal_checkpoint_v2(connection, nullptr, mode, &out.log, &copied);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
    spdlog::warn("checkpoint failed: {}", sqlite3_errmsg(connection));
    return {};
  }
  out.freed = rc == SQLITE_OK && out.log == copied;
  return out;
}

}  // namespace

Checkpointer::Checkpointer(std::filesystem::path file, int threshold_pages, WriteLock& writers)
    : file_(std::move(file)), threshold_pages_(threshold_pages), writers_(writers) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  idle_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Checkpointer::Counts Checkpointer::counts() {
  std::lock_guard guard(mutex_);
  return counts_;
}

void Checkpointer::wait_idle() {
  std::unique_lock guard(mutex_);
  idle_.wait(guard, [this] { return !busy_ || stopping_; });
}

// A pool that never fills the log never starts the thread.
void Checkpointer::committed(int pages) {
  {
    std::lock_guard guard(mutex_);
    if (pages < last_pages_) seen_pages_ = 0;  // a writer started the log over
    last_pages_ = pages;
    if (busy_ || stopping_ || pages - seen_pages_ < threshold_pages_) return;
    busy_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wanted_.notify_one();
}

void Checkpointer::run() {
  std::unique_ptr<SQLite::Database> own;
  std::unique_lock guard(mutex_);
  for (;;) {
    wanted_.wait(guard, [this] { return busy_ || stopping_; });
    if (stopping_) return;
    guard.unlock();
    CheckpointOutcome outcome;
    try {
      if (!own) {
        // No busy handler: a checkpoint never waits for a reader or a writer, it leaves their
        // frames to the next one.
        own = std::make_unique<SQLite::Database>(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
        // A connection finds the log only once it has read the database; until then its
        // checkpoints do nothing and say nothing.
        own->exec("PRAGMA schema_version");
      }
      // With none writing, every frame reaches the database behind one sync of it, and once no
      // reader holds the log, the next write starts it over instead of growing it. A copy
      // beside the writes would need a second sync for the frames they add meanwhile, and on a
      // busy disk the writes slow down more behind two syncs than they wait for one.
      std::lock_guard writers(writers_);
      outcome = run_checkpoint(own->getHandle(), SQLITE_CHECKPOINT_RESTART);
    } catch (const SQLite::Exception& e) {
      spdlog::warn("checkpoint connection failed: {}", e.what());
    }
    guard.lock();
    ++counts_.checkpoints;
    if (outcome.freed) ++counts_.restarts;
    // Readers in the way are short-lived: ask again a quarter of the way, not a whole threshold
    // further. After a failure, a whole threshold.
    seen_pages_ = outcome.freed ? 0 : outcome.log >= 0 ? outcome.log - threshold_pages_ * 3 / 4 : last_pages_;
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace zel::db
