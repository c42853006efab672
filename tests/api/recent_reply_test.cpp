#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "api/recent_reply.hpp"
#include "support/floor.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"
#include "support/together.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

// A board that counts its computations and answers their number; the first one can be held.
class RecentReply : public ::testing::Test {
 protected:
  std::string read() {
    http::Request request;
    return board(server.state(), request).body;
  }
  void write() {
    test::run_sql(server.state(), "INSERT INTO delivery_zones (id, name, fee, active, created_at) VALUES ('z" +
                                      std::to_string(++writes) + "', 'Nord', 0, 1, 't0')");
  }

  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(parse_rfc3339("2026-03-14T10:00:00Z").value());
  test::TestServer server{clock};
  int writes = 0;
  std::atomic<int> computations = 0;
  unsigned status = 200;
  bool hold_first = false;
  std::latch first_started{1};
  std::promise<void> release_first;
  api::Handler board = api::from_last_second([this](const AppState&, http::Request&) {
    const auto n = ++computations;
    if (hold_first && n == 1) {
      first_started.count_down();
      release_first.get_future().wait();
    }
    return http::Response::json(status, std::to_string(n));
  });
};

TEST_F(RecentReply, IsKeptUntilAWriteOrASecondAndOnlyWhenItSucceeded) {
  struct Step {
    const char* what;
    std::function<void()> before;
    std::string answer;
  };
  const std::vector<Step> steps = {
      {"first read", [] {}, "1"},
      {"no write since", [] {}, "1"},
      {"a write", [this] { write(); }, "2"},
      {"999 ms later", [this] { clock->advance(999ms); }, "2"},
      {"a second later", [this] { clock->advance(1ms); }, "3"},
      {"the clock set back", [this] { clock->advance(-5s); }, "4"},
      {"two writes",
       [this] {
         write();
         write();
       },
       "5"},
      {"a failure",
       [this] {
         write();
         status = 500;
       },
       "6"},
      {"after the failure", [this] { status = 200; }, "7"},
      {"kept again", [] {}, "7"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    EXPECT_EQ(read(), step.answer);
  }
}

// Readers that come while it computes, with no write in between, take its reply.
TEST_F(RecentReply, ReadersBetweenTwoWritesShareOneComputation) {
  hold_first = true;
  auto first = std::async(std::launch::async, [this] { return read(); });
  first_started.wait();
  std::vector<std::string> answers(6);
  test::start_together(answers.size() + 1, [&](std::size_t i) {
    if (i == answers.size()) return release_first.set_value();
    answers[i] = read();
  });
  EXPECT_EQ(first.get(), "1");
  EXPECT_EQ(answers, std::vector<std::string>(answers.size(), "1"));
  EXPECT_EQ(computations, 1);
}

// A computation begun before a write cannot answer a read that comes after it, nor replace the
// newer reply once it ends.
TEST_F(RecentReply, AReadAfterAWriteDoesNotWaitForAComputationBegunBefore) {
  hold_first = true;
  auto first = std::async(std::launch::async, [this] { return read(); });
  first_started.wait();
  write();
  auto after_write = std::async(std::launch::async, [this] { return read(); });
  // Bounded so that a read waiting for the held one fails the test instead of hanging it.
  const bool answered = after_write.wait_for(30s) == std::future_status::ready;
  release_first.set_value();
  ASSERT_TRUE(answered);
  EXPECT_EQ(after_write.get(), "2");
  EXPECT_EQ(first.get(), "1");
  EXPECT_EQ(read(), "2");
}

}  // namespace
}  // namespace zel
