// The library's locks as the program configures them: in a suite of its own, so that its process
// configures the engine before anything uses it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "common/thread_level.hpp"
#include "db/engine.hpp"
#include "support/thread_policy.hpp"

namespace zel {
namespace {

// The log's shared index is locked by every read's start and end, the I/O threads' included: a
// reader kept off a busy core while holding it would stop them all.
TEST(LibraryLocks, AReadersThreadHoldsThemAtTheOrdinaryLevel) {
  db::configure_engine();
  const int held_at = test::may_leave_the_idle_policy() ? test::policy() : SCHED_IDLE;
  std::thread([held_at] {
    serve_in_background();
    run_in_background(true);
    ASSERT_EQ(test::policy(), SCHED_IDLE);
    auto* lock = sqlite3_mutex_alloc(SQLITE_MUTEX_RECURSIVE);
    ASSERT_NE(lock, nullptr);
    sqlite3_mutex_enter(lock);
    EXPECT_EQ(test::policy(), held_at);
    ASSERT_EQ(sqlite3_mutex_try(lock), SQLITE_OK);  // held twice
    sqlite3_mutex_leave(lock);
    EXPECT_EQ(test::policy(), held_at);
    sqlite3_mutex_leave(lock);
    EXPECT_EQ(test::policy(), SCHED_IDLE);
    sqlite3_mutex_free(lock);
  }).join();
}

}  // namespace
}  // namespace zel
