/*
 * Decides whether a write may start and learns from its outcome. WriteState::admit lets the write
 * through, marks it as a try, or throws; a WriteAttempt then reports success or failure, which
 * moves the two atomic flags. Those flags can be read without the mutex, which guards only the
 * instants of the last try and the last log line.
 */
#include "db/write_state.hpp"

#include <sqlite3.h>

#include "common/log.hpp"
#include "db/error.hpp"

namespace zel::db {
namespace {

constexpr const char* kRefusedLine =
    "Zel Davud: espace disque insuffisant, base de donnees en lecture seule, aucune modification n'est possible";

// A clock set back counts as time gone by: the next try is not put off.
bool waited_at_least(Instant since, Instant now, std::chrono::seconds wait) {
  // The first test also keeps the subtraction from giving a negative wait after the clock is set
  // back.
  return now < since || now - since >= wait;
}

}  // namespace

WriteState::WriteState(std::shared_ptr<const Clock> clock, bool accepting, std::string_view cause)
    : clock_(std::move(clock)), accepting_(accepting) {
  if (!accepting) refuse(clock_->now(), cause);
}

bool WriteState::admit() {
  if (stopped_.load(std::memory_order_acquire)) throw DbError::writes_stopped();
  if (accepting()) return false;
  const auto now = clock_->now();
  std::lock_guard guard(mutex_);
  // With refusals from 0 s, a write at 10 s throws and one at 30 s is a try. The instant moves
  // only when a try fails, so one that wrote nothing leaves the next write a try too.
  if (waited_at_least(last_try_, now, kTryEvery)) return true;
  // Reached only when no try is due, so the reminder comes from a refused write, not from a timer.
  if (waited_at_least(last_line_, now, kRemindEvery)) {
    last_line_ = now;
    logger()->error(kRefusedLine);
  }
  throw DbError::writes_refused();
}

void WriteState::wrote() {
  // Usual case: already open, so nothing is logged. The instants stay as they are, since refuse()
  // sets both again.
  if (accepting()) return;
  accepting_.store(true, std::memory_order_release);
  logger()->info("Zel Davud: modifications de nouveau possibles, la base de donnees prend les ecritures");
}

void WriteState::found_no_room(std::string_view cause) {
  const auto now = clock_->now();
  std::lock_guard guard(mutex_);
  if (!accepting()) {
    // A try that failed: the next one in 30 s.
    last_try_ = now;
    return;
  }
  refuse(now, cause);
}

void WriteState::sync_failed(std::string_view cause) {
  // The exchange lets only the first failure log; nothing here sets the flag back.
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  logger()->critical(
      "Zel Davud: echec de la synchronisation du journal de la base de donnees ({}) : aucune modification "
      "n'est plus acceptee, redemarrez le serveur",
      cause);
}

void WriteState::refuse(Instant now, std::string_view cause) {
  accepting_.store(false, std::memory_order_release);
  last_try_ = now;
  last_line_ = now;
  logger()->error("{}: {}", kRefusedLine, cause);
}

void WriteAttempt::watch(sqlite3* connection) {
  connection_ = connection;
  // SQLite's counter runs for the connection's whole life, hence the starting value: 500 before
  // and 503 after means this write changed rows.
  changes_before_ = sqlite3_total_changes64(connection);
}

void WriteAttempt::succeeded() {
  // A try that wrote nothing tells nothing of the disk: the next write is a try as well.
  if (trying_ && sqlite3_total_changes64(connection_) != changes_before_) state_.wrote();
}

void WriteAttempt::failed(const DbError& error) {
  if (error.sync_failed()) {
    state_.sync_failed(error.what());
  } else if (error.cannot_write()) {
    state_.found_no_room(error.what());
  }
}

void WriteAttempt::failed() {
  // Without a watched connection there is no SQLite failure to read, and the state stays as it is.
  if (connection_ != nullptr) failed(DbError::last_failure(connection_));
}

}  // namespace zel::db
