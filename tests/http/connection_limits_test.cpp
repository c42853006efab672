#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "events/sink.hpp"
#include "http/server.hpp"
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
  events::announce_without_write(*server.state().events, events::Event::make("order.created", nullptr));
  const auto message = socket.next();
  ASSERT_EQ(message.kind, test::WsClient::Message::Kind::Text);
  EXPECT_EQ(nlohmann::json::parse(message.text)["event"], "order.created");
}

// Each answer starts a new head deadline, even after a body whose read outlasted the first: a
// body that keeps sending is read for as long as its own time allows.
TEST(HeadDeadline, RunsFromTheLastAnswer) {
  // A slow machine only lengthens the pauses: the body's own deadlines are out of their reach.
  test::TestServer server(http::BodyTime{.base = 1h, .per_chunk = 0s, .silence = 1h});
  test::RawConnection connection(server.port());
  constexpr std::size_t kLength = 10 * http::kBodyChunk;
  connection.send("POST /api/health HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(kLength) + "\r\n\r\n");
  const std::size_t parts[] = {kLength / 2, kLength / 4, kLength / 4};
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    // Together longer than the head deadline.
    if (i > 0) std::this_thread::sleep_for(http::kHeadTimeout * 3 / 5);
    connection.send(std::string(parts[i], ' '));
  }
  const auto answer =
      connection.receive([](std::string_view bytes) { return test::parse_response(bytes).has_value(); });
  ASSERT_TRUE(test::parse_response(answer));
  ASSERT_FALSE(connection.closed_by_server());

  // Far less than the idle time-out of a body being read.
  connection.receive([](std::string_view) { return false; }, 40s);
  EXPECT_TRUE(connection.closed_by_server());
}

// A declared body that stops coming holds its connection no longer than kBodySilence, whether
// none of it or part of it came.
TEST_F(ConnectionLimits, ABodyThatSendsNothingForTenSecondsClosesItsConnection) {
  const std::string head = "POST /api/unknown HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n";
  std::vector<test::RawConnection> silent;
  for (const auto& sent : {head, head + std::string(500, ' ')}) {
    silent.emplace_back(server.port(), "127.0.0.2");
    silent.back().send(sent);
  }
  for (auto& connection : silent) {
    // Far less than the idle time-out of a request being read.
    EXPECT_EQ(connection.receive([](std::string_view) { return false; }, 60s), "");
    EXPECT_TRUE(connection.closed_by_server());
  }
}

}  // namespace
}  // namespace zel
