#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "http/server.hpp"
#include "support/held_pool.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTooMany = R"({"error":"trop de tentatives, reessayez dans quelques minutes"})";

class SignInLimits : public ::testing::Test {
 protected:
  SignInLimits() {
    test::add_staff(server.state(), {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
    test::add_staff(server.state(), {.name = "Bob", .role = "gerant", .username = "bob", .password = "motdepasse2"});
  }

  test::HttpResponse login(const std::string& username, const std::string& password) {
    return client.send_json("POST", "/api/auth/login", nlohmann::json{{"username", username}, {"password", password}});
  }
  void fail(const std::string& username, int times) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(login(username, "mauvais").status, 401u);
  }

  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(*parse_rfc3339("2026-12-15T04:08:20.123456+00:00"));
  test::TestServer server{clock};
  test::HttpClient client = server.client();
};

TEST_F(SignInLimits, FiveFailuresOfANameRefuseItFromThatAddressForFifteenMinutes) {
  fail("ada", 5);
  const auto refused = login("ada", "motdepasse1");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, kTooMany);
  EXPECT_EQ(login("bob", "motdepasse2").status, 200u);

  clock->advance(15min - 1s);
  EXPECT_EQ(login("ada", "motdepasse1").status, 429u);
  clock->advance(1s);
  EXPECT_EQ(login("ada", "motdepasse1").status, 200u);
}

TEST_F(SignInLimits, OnlyFailuresWithinTheWindowCountAndASuccessClearsThem) {
  struct Case {
    const char* name;
    std::function<void()> between;
  };
  const std::vector<Case> cases{
      {"a success between", [this] { EXPECT_EQ(login("ada", "motdepasse1").status, 200u); }},
      {"fifteen minutes between", [this] { clock->advance(15min); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fail("ada", 4);
    c.between();
    fail("ada", 4);
    EXPECT_EQ(login("ada", "motdepasse1").status, 200u);
  }
}

TEST_F(SignInLimits, TwentyFailuresFromOneAddressRefuseEveryName) {
  for (int i = 0; i < 20; ++i) fail("inconnu" + std::to_string(i), 1);
  const auto refused = login("bob", "motdepasse2");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, kTooMany);

  clock->advance(15min);
  EXPECT_EQ(login("bob", "motdepasse2").status, 200u);
}

// With the hashing threads held, sign-ins fill the queue: past it they are answered 503 at
// once, and a refused name gets its 429 without a place in the queue.
TEST_F(SignInLimits, AFullHashingQueueAnswersAtOnceAndRefusalsNeverQueue) {
  fail("ada", 5);
  const auto threads = server.runtime().threads().hashing;
  test::HeldPool held(server.runtime().pools().hashing, threads);

  const std::size_t queue = threads * (1 + http::kHashingQueuePerThread);
  const std::size_t extra = 3;
  std::atomic<std::size_t> busy = 0;
  std::vector<unsigned> statuses(queue + extra);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&, i] {
      const auto r = server.client().send_json(
          "POST", "/api/auth/login", nlohmann::json{{"username", "n" + std::to_string(i)}, {"password", "mauvais"}});
      statuses[i] = r.status;
      if (r.status == 503u) {
        EXPECT_EQ(r.body, R"({"error":"serveur occupe, reessayez"})");
        ++busy;
      }
    });
  }
  for (int i = 0; i < 3000 && busy < extra; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(busy, extra);
  EXPECT_EQ(login("ada", "motdepasse1").status, 429u);

  held.release();
  for (auto& c : clients) c.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401u), static_cast<std::ptrdiff_t>(queue));
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503u), static_cast<std::ptrdiff_t>(extra));
}

}  // namespace
}  // namespace zel
