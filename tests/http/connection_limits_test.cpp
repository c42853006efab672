#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "http/server.hpp"
#include "platform/allocator.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"
#include "support/ws_client.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

// Lowers the descriptor limit for the server made after it, and gives it back afterwards.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(soft, saved_.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t soft() const {
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
  }

 private:
  rlimit saved_{};
};

std::size_t answering(std::vector<test::RawConnection>& connections) {
  std::size_t answered = 0;
  for (auto& connection : connections) answered += test::answers_health(connection) ? 1u : 0u;
  return answered;
}

class ConnectionLimits : public ::testing::Test {
 protected:
  DescriptorLimit limit{512};
  test::TestServer server;
};

// Without a cap per peer, one device's idle connections use up the descriptors and every
// other device is locked out.
TEST_F(ConnectionLimits, APeerHoldingConnectionsUpToTheDescriptorLimitLocksNobodyOut) {
  // Enough that the connections of both ends would pass the limit, not so many that the
  // client's own descriptors do.
  std::vector<test::RawConnection> held;
  for (rlim_t i = 0; i < limit.soft() * 3 / 5; ++i) held.emplace_back(server.port(), "127.0.0.2");

  EXPECT_EQ(answering(held), http::kConnectionsPerPeer);
  test::RawConnection other(server.port(), "127.0.0.3");
  EXPECT_TRUE(test::answers_health(other));
}

TEST_F(ConnectionLimits, LoopbackIsNotCapped) {
  std::vector<test::RawConnection> local;
  for (std::size_t i = 0; i < http::kConnectionsPerPeer + 10; ++i) local.emplace_back(server.port());
  EXPECT_EQ(answering(local), local.size());
}

TEST_F(ConnectionLimits, AConnectionWithoutARequestHeadIsClosedButAWebSocketStaysOpen) {
  const auto token = test::token_for(server.state(), test::add_staff(server.state(), {.name = "Ada", .role = "admin"}));
  test::WsClient socket(server.port(), "/ws?token=" + token);
  for (int i = 0; i < 500 && server.state().events->receiver_count() == 0; ++i) std::this_thread::sleep_for(10ms);

  test::RawConnection silent(server.port());
  test::RawConnection partial(server.port());
  partial.send("GET /api/health HTTP/1.1\r\nHost: 127.0.0");
  test::RawConnection answered(server.port());
  ASSERT_TRUE(test::answers_health(answered));

  // Far less than the idle time-out of a request being read or written.
  const auto never = [](std::string_view) { return false; };
  for (auto* connection : {&silent, &partial, &answered}) {
    connection->receive(never, 40s);
    EXPECT_TRUE(connection->closed_by_server());
  }
  broadcast_event(server.state(), ws::WsEvent::make("order.created", nullptr));
  const auto message = socket.next();
  ASSERT_EQ(message.kind, test::WsClient::Message::Kind::Text);
  EXPECT_EQ(nlohmann::json::parse(message.text)["event"], "order.created");
}

// Each answer starts a new head deadline, even after a body whose read outlasted the first.
TEST_F(ConnectionLimits, TheHeadDeadlineRunsFromTheLastAnswer) {
  test::RawConnection connection(server.port());
  connection.send("POST /api/health HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\n");
  std::this_thread::sleep_for(http::kHeadTimeout + 2s);
  connection.send("{}");
  const auto answer =
      connection.receive([](std::string_view bytes) { return test::parse_response(bytes).has_value(); });
  ASSERT_TRUE(test::parse_response(answer));
  ASSERT_FALSE(connection.closed_by_server());

  // Far less than the idle time-out of a body being read.
  connection.receive([](std::string_view) { return false; }, 40s);
  EXPECT_TRUE(connection.closed_by_server());
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr std::size_t kMiB = 1024 * 1024;

// The sanitizer build's allocator ignores mallopt and keeps freed blocks in quarantine, so there
// the resident size says nothing of the server's own memory; the budget is still checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

// 300 clients each hold half of a 2 MiB body: only what the budget holds is read, the others
// are refused at their head, and the memory goes back when they close.
TEST(BodyBudget, BodiesInFlightShareABudgetAndTheirMemoryGoesBack) {
  platform::tune_allocator();
  test::TestServer server;
  const std::string head =
      "POST /api/unknown HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(http::kBodyLimit) + "\r\n\r\n";
  const std::string half(http::kBodyLimit / 2, ' ');
  const auto idle = resident_bytes();

  {
    std::vector<test::RawConnection> clients;
    for (int i = 0; i < 300; ++i) {
      clients.emplace_back(server.port());
      clients.back().send(head + half);
    }
    if (kResidentSizeTells) {
      EXPECT_LT(resident_bytes(), idle + 100 * kMiB);
    }

    // A refusal is sent as soon as its head is read. Waiting for all of them before any body
    // completes keeps a budget given back from letting in a head that a busy thread read late.
    const auto whole = [](std::string_view b) { return test::parse_response(b).has_value(); };
    std::vector<std::string> received(clients.size());
    std::size_t refused = 0;
    for (int pass = 0; pass < 100 && refused < 300 - http::kBodyBudget / http::kBodyLimit; ++pass) {
      for (std::size_t i = 0; i < clients.size(); ++i) {
        if (whole(received[i])) continue;
        received[i] += clients[i].receive(whole, 10ms);
        if (whole(received[i])) ++refused;
      }
    }

    std::size_t busy = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      try {
        clients[i].send(half);
      } catch (const std::runtime_error&) {
        // a refused one that stopped draining
      }
      if (!whole(received[i])) received[i] += clients[i].receive(whole);
      const auto r = test::parse_response(received[i]);
      ASSERT_TRUE(r);
      if (r->status == 503u) {
        ++busy;
        EXPECT_EQ(r->body, "serveur occupe, reessayez");
      }
    }
    EXPECT_EQ(busy, 300 - http::kBodyBudget / http::kBodyLimit);
  }

  if (kResidentSizeTells) {
    bool returned = false;
    for (int i = 0; i < 300 && !returned; ++i) {
      returned = resident_bytes() < idle + 10 * kMiB;
      if (!returned) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(returned) << (resident_bytes() - idle) / kMiB << " MiB more than idle";
  }

  // Every reservation was given back.
  test::RawConnection again(server.port());
  again.send(head + half + half);
  const auto r =
      test::parse_response(again.receive([](std::string_view b) { return test::parse_response(b).has_value(); }));
  ASSERT_TRUE(r);
  EXPECT_NE(r->status, 503u);
}

}  // namespace
}  // namespace zel
