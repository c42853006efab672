#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/server.hpp"
#include "platform/allocator.hpp"
#include "support/raw_connection.hpp"
#include "support/resident.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The length every held body declares.
constexpr std::size_t kDeclared = http::kBodyLimit;
// The answer to a body read whole: the address is no route's.
constexpr unsigned kReadWhole = 404;

std::string post_head(std::size_t length, const std::string& target = "/api/unknown") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool whole_response(std::string_view bytes) { return test::parse_response(bytes).has_value(); }

std::optional<test::HttpResponse> answer_on(test::RawConnection& connection) {
  return test::parse_response(connection.receive(whole_response));
}

// Bodies from `source`, each sent but for its last byte.
std::vector<test::RawConnection> held_bodies(std::uint16_t port, const std::string& source, std::size_t count) {
  std::vector<test::RawConnection> held;
  for (std::size_t i = 0; i < count; ++i) {
    held.emplace_back(port, source.c_str());
    held.back().send(post_head(kDeclared) + std::string(kDeclared - 1, 'x'));
  }
  return held;
}

// The status answered to a small body from `source`; 0 for none.
unsigned small_body_status(std::uint16_t port, const std::string& source) {
  test::RawConnection probe(port, source.c_str());
  probe.send(post_head(64) + std::string(64, 'x'));
  const auto r = answer_on(probe);
  if (r && r->status == 503u) {
    EXPECT_EQ(r->body, "serveur occupe, reessayez");
  }
  return r ? r->status : 0;
}

// Whether a small body from `source` comes to be refused: once it is, the bodies sent before it
// are counted.
bool budget_refuses(std::uint16_t port, const std::string& source) {
  for (int i = 0; i < 600; ++i) {
    if (small_body_status(port, source) == 503u) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Sends the last byte of each held body; the statuses answered, 0 for none.
std::vector<unsigned> completed(std::vector<test::RawConnection>& held) {
  std::vector<unsigned> statuses;
  for (auto& connection : held) {
    connection.send("x");
    const auto r = answer_on(connection);
    statuses.push_back(r ? r->status : 0);
  }
  return statuses;
}

// Four bodies of one address hold its part of the budget: its next body is refused while
// another address's is read, the machine itself counting as any address.
TEST(BodyBudget, OneAddressHoldsAtMostItsPartOfTheBudget) {
  for (const std::string source : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(source);
    test::TestServer server;
    auto held = held_bodies(server.port(), source, http::kBodyBudgetPerPeer / kDeclared);
    ASSERT_TRUE(budget_refuses(server.port(), source));

    test::RawConnection other(server.port(), "127.0.0.9");
    other.send(post_head(kDeclared) + std::string(kDeclared, 'x'));
    const auto r = answer_on(other);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kReadWhole);

    EXPECT_EQ(completed(held), std::vector<unsigned>(held.size(), kReadWhole));
    EXPECT_EQ(small_body_status(server.port(), source), kReadWhole);
  }
}

// Eight addresses holding their part each fill the budget: any other body is refused as its
// bytes come, so that what is read stays within the budget; all of it goes back afterwards.
TEST(BodyBudget, BodiesInFlightShareABudgetAndTheirMemoryGoesBack) {
  platform::tune_allocator();
  test::TestServer server;
  const auto idle = test::resident_bytes();
  {
    std::vector<test::RawConnection> held;
    for (std::size_t peer = 0; peer < http::kBodyBudget / http::kBodyBudgetPerPeer; ++peer) {
      for (auto& connection :
           held_bodies(server.port(), "127.0.0." + std::to_string(10 + peer), http::kBodyBudgetPerPeer / kDeclared)) {
        held.push_back(std::move(connection));
      }
    }
    ASSERT_TRUE(budget_refuses(server.port(), "127.0.0.30"));

    // As much again, from addresses each within its own part.
    const std::string half(kDeclared / 2, 'x');
    std::vector<test::RawConnection> late;
    for (int i = 0; i < 64; ++i) {
      late.emplace_back(server.port(), ("127.0.0." + std::to_string(31 + i / 4)).c_str());
      try {
        late.back().send(post_head(kDeclared) + half);
      } catch (const std::runtime_error&) {
        // refused, and done draining
      }
    }
    for (auto& connection : late) {
      const auto r = answer_on(connection);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 503u);
      EXPECT_EQ(r->body, "serveur occupe, reessayez");
    }
    if (test::kResidentSizeTells) {
      EXPECT_LT(test::resident_bytes(), idle + 100 * test::kMiB);
    }
    EXPECT_EQ(completed(held), std::vector<unsigned>(held.size(), kReadWhole));
  }

  if (test::kResidentSizeTells) {
    bool returned = false;
    for (int i = 0; i < 300 && !returned; ++i) {
      returned = test::resident_bytes() < idle + 10 * test::kMiB;
      if (!returned) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(returned) << (test::resident_bytes() - idle) / test::kMiB << " MiB more than idle";
  }

  // Every reservation was given back.
  test::RawConnection again(server.port(), "127.0.0.30");
  again.send(post_head(kDeclared) + std::string(kDeclared, 'x'));
  const auto r = answer_on(again);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, kReadWhole);
}

// Heads that declare large bodies and send none hold nothing of the budget.
TEST(BodyBudget, FortyHeadOnlyConnectionsLeaveAnotherAddressSigningInOrderingAndPaying) {
  test::TestServer server;
  const auto& state = server.state();
  test::add_staff(state, {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
  test::run_sql(state,
                "INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats');"
                "INSERT INTO menu_items (id, category_id, name, price, created_at) "
                "VALUES ('dish', 'cat', 'Plat', 12.5, 't0')");
  std::vector<test::RawConnection> heads;
  for (int i = 0; i < 40; ++i) {
    heads.emplace_back(server.port(), "127.0.0.2");
    heads.back().send(post_head(kDeclared, "/api/orders"));
  }

  test::HttpClient other(server.port(), "127.0.0.3");
  const auto login = other.send_json("POST", "/api/auth/login", json{{"username", "ada"}, {"password", "motdepasse1"}});
  ASSERT_EQ(login.status, 200u) << login.body;
  const auto session = test::bearer(login.json()["token"]);
  const auto order = other.send_json(
      "POST", "/api/orders",
      json{{"source", "serveur"}, {"items", json::array({{{"menu_item_id", "dish"}, {"quantity", 1}}})}}, session);
  ASSERT_EQ(order.status, 200u) << order.body;
  const auto id = order.json()["id"].get<std::string>();
  test::run_sql(state, "UPDATE orders SET status = 'served' WHERE id = '" + id + "'");
  const auto payment =
      other.send_json("POST", "/api/payments", json{{"order_id", id}, {"method", "carte"}, {"amount", 12.5}}, session);
  EXPECT_EQ(payment.status, 200u) << payment.body;
}

}  // namespace
}  // namespace zel
