#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "support/held_pool.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTooMany = R"({"error":"trop de tentatives, reessayez dans quelques minutes"})";

class SignInLimits : public test::ServerFixture {
 protected:
  SignInLimits() : ServerFixture(*parse_rfc3339("2026-12-15T04:08:20.123456+00:00")) {
    test::add_staff(state(), {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
    test::add_staff(state(), {.name = "Bob", .role = "gerant", .username = "bob", .password = "motdepasse2"});
  }

  test::HttpResponse login(const std::string& username, const std::string& password) {
    return client.send_json("POST", "/api/auth/login", nlohmann::json{{"username", username}, {"password", password}});
  }
  void fail(const std::string& username, int times) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(login(username, "mauvais").status, 401u);
  }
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

// Wrong sign-ins, `tries` from each address at once, each on its own connection and thread.
class Burst {
 public:
  Burst(std::uint16_t port, const std::vector<std::string>& addresses, std::size_t tries)
      : statuses_(addresses.size() * tries) {
    for (std::size_t i = 0; i < statuses_.size(); ++i) {
      clients_.emplace_back([this, port, i, source = addresses[i / tries]] {
        const auto r = test::HttpClient(port, source)
                           .send_json("POST", "/api/auth/login",
                                      nlohmann::json{{"username", "n" + std::to_string(i)}, {"password", "mauvais"}});
        statuses_[i] = r.status;
        if (r.status == 503u) {
          EXPECT_EQ(r.body, R"({"error":"serveur occupe, reessayez"})");
          ++busy_;
        }
      });
    }
  }
  ~Burst() { join(); }

  // The sign-ins answered 503 so far, once `expected` of them were or the wait is over.
  std::size_t busy(std::size_t expected) {
    for (int i = 0; i < 3000 && busy_ < expected; ++i) std::this_thread::sleep_for(10ms);
    return busy_;
  }
  std::ptrdiff_t count(unsigned status) {
    join();
    return std::count(statuses_.begin(), statuses_.end(), status);
  }

 private:
  void join() {
    for (auto& c : clients_) {
      if (c.joinable()) c.join();
    }
  }

  std::vector<unsigned> statuses_;
  std::atomic<std::size_t> busy_ = 0;
  std::vector<std::thread> clients_;
};

// With the hashing threads held, sign-ins past what the threads take wait, one per address:
// its others are answered 503 at once, and a refused name gets its 429 without a place in the
// queue. (The holds are not the server's work: its first sign-ins count as running.)
TEST_F(SignInLimits, AnAddressWaitsForHashingOnceAndRefusalsNeverQueue) {
  fail("ada", 5);
  const auto threads = server.runtime().threads().hashing;
  test::HeldPool held(server.runtime().pools().hashing, threads);
  Burst burst(server.port(), {"127.0.0.1"}, threads + 2);
  EXPECT_EQ(burst.busy(1), 1u);
  EXPECT_EQ(login("ada", "motdepasse1").status, 429u);

  held.release();
  EXPECT_EQ(burst.count(401u), static_cast<std::ptrdiff_t>(threads + 1));
  EXPECT_EQ(burst.count(503u), 1);
}

// However many addresses have a sign-in waiting, a new address gets its place in the queue.
TEST_F(SignInLimits, WrongSignInsFromManyAddressesLeaveANewAddressItsPlace) {
  const auto threads = server.runtime().threads().hashing;
  test::HeldPool held(server.runtime().pools().hashing, threads);
  Burst running(server.port(), {"127.0.0.5"}, threads + 2);
  ASSERT_EQ(running.busy(1), 1u);
  std::vector<std::string> addresses;
  for (int i = 0; i < 40; ++i) addresses.push_back("127.0.0." + std::to_string(10 + i));
  Burst waiting(server.port(), addresses, 2);
  EXPECT_EQ(waiting.busy(addresses.size()), addresses.size());

  auto newcomer = std::async(std::launch::async, [&] {
    return test::HttpClient(server.port(), "127.0.0.2")
        .send_json("POST", "/api/auth/login", nlohmann::json{{"username", "bob"}, {"password", "motdepasse2"}})
        .status;
  });
  // It waits for its turn instead of being refused.
  EXPECT_EQ(newcomer.wait_for(1s), std::future_status::timeout);
  held.release();
  EXPECT_EQ(newcomer.get(), 200u);
  EXPECT_EQ(waiting.count(401u), 40);
}

}  // namespace
}  // namespace zel
