#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runtime.hpp"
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
// What large bodies together may hold.
constexpr std::size_t kLargeBodiesRoom = http::kBodyBudget - http::kSmallBodyShare;
// The held bodies stay held however slowly a busy machine sends the next ones: the budget's tests
// count bytes, never time (the deadlines have tests of their own).
constexpr http::BodyTime kPatientBodies{.base = 1h, .per_chunk = 0s, .silence = 1h};

std::string post_head(std::size_t length, const std::string& target = "/api/unknown") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

bool whole_response(std::string_view bytes) { return test::parse_response(bytes).has_value(); }

std::optional<test::HttpResponse> answer_on(test::RawConnection& connection) {
  return test::parse_response(connection.receive(whole_response));
}

// A body from `source` sent but for its last `unsent` bytes; one the server closes meanwhile is
// kept as it is.
test::RawConnection held_body(std::uint16_t port, const std::string& source, std::size_t unsent) {
  test::RawConnection body(port, source.c_str());
  try {
    body.send(post_head(kDeclared) + std::string(kDeclared - unsent, 'x'));
  } catch (const std::runtime_error&) {
    // refused, or closed
  }
  return body;
}

std::vector<test::RawConnection> held_bodies(std::uint16_t port, const std::string& source, std::size_t count,
                                             std::size_t unsent = 1) {
  std::vector<test::RawConnection> held;
  for (std::size_t i = 0; i < count; ++i) held.push_back(held_body(port, source, unsent));
  return held;
}

// One more byte of each body still coming.
void drip(std::vector<test::RawConnection>& bodies) {
  for (auto& body : bodies) {
    try {
      body.send("x");
    } catch (const std::runtime_error&) {
      // closed by the server
    }
  }
}

// The status answered to a whole body of `length` bytes from `source`; 0 for none.
unsigned body_status(std::uint16_t port, const std::string& source, std::size_t length = 64) {
  test::RawConnection probe(port, source.c_str());
  try {
    probe.send(post_head(length) + std::string(length, 'x'));
  } catch (const std::runtime_error&) {
    // refused before the end; its answer is still read
  }
  const auto r = answer_on(probe);
  if (r && r->status == 503u) {
    EXPECT_EQ(r->body, "serveur occupe, reessayez");
  }
  return r ? r->status : 0;
}

// Whether a body of `length` from `source` comes to be refused beside `held`, its bodies each
// sent but for their last `unsent` bytes: once it is, they are counted, all of their bytes when
// `length` is one more than `source` has left once they are. A probe read before the last bytes
// of one of them holds the room they need, and that body is refused instead: it is sent again.
bool budget_refuses(std::uint16_t port, const std::string& source, std::vector<test::RawConnection>& held,
                    std::size_t unsent, std::size_t length = 64) {
  for (int i = 0; i < 600; ++i) {
    if (body_status(port, source, length) == 503u) return true;
    for (auto& body : held) {
      if (!body.receive(whole_response, 0ms).empty() || body.closed_by_server()) body = held_body(port, source, unsent);
    }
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
    test::TestServer server(kPatientBodies);
    auto held = held_bodies(server.port(), source, http::kBodyBudgetPerPeer / kDeclared);
    ASSERT_TRUE(budget_refuses(server.port(), source, held, 1));

    test::RawConnection other(server.port(), "127.0.0.9");
    other.send(post_head(kDeclared) + std::string(kDeclared, 'x'));
    const auto r = answer_on(other);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kReadWhole);

    EXPECT_EQ(completed(held), std::vector<unsigned>(held.size(), kReadWhole));
    EXPECT_EQ(body_status(server.port(), source), kReadWhole);
  }
}

// Six addresses holding their part each fill what large bodies may hold: any other large body is
// refused as its bytes come, so that what is read stays within the budget, while a small one is
// still read; all of it goes back afterwards.
TEST(BodyBudget, BodiesInFlightShareABudgetAndTheirMemoryGoesBack) {
  platform::tune_allocator();
  test::TestServer server(kPatientBodies);
  const auto idle = test::resident_bytes();
  {
    const auto source = [](std::size_t peer) { return "127.0.0." + std::to_string(10 + peer); };
    constexpr std::size_t kHeldBodies = http::kBodyBudgetPerPeer / kDeclared;
    std::vector<test::RawConnection> held;
    for (std::size_t peer = 0; peer < kLargeBodiesRoom / http::kBodyBudgetPerPeer; ++peer) {
      auto bodies = held_bodies(server.port(), source(peer), kHeldBodies);
      // Every byte but the last ones counted, so that the large probe below takes no room of theirs.
      ASSERT_TRUE(budget_refuses(server.port(), source(peer), bodies, 1, kHeldBodies + 1));
      for (auto& body : bodies) held.push_back(std::move(body));
    }
    // Large bodies hold all of their room but the bytes still unsent: another one is refused as
    // its first bytes come.
    ASSERT_EQ(body_status(server.port(), "127.0.0.30", kDeclared), 503u);
    EXPECT_EQ(body_status(server.port(), "127.0.0.30"), kReadWhole);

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

// Another device signs in, orders and pays, `meanwhile` running before each request; each one
// must answer 200.
void another_device_signs_in_orders_and_pays(const test::TestServer& server, const std::function<void()>& meanwhile) {
  const auto& state = server.state();
  test::add_staff(state, {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
  test::run_sql(state,
                "INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats');"
                "INSERT INTO menu_items (id, category_id, name, price, created_at) "
                "VALUES ('dish', 'cat', 'Plat', 12.5, 't0')");
  test::HttpClient other(server.port(), "127.0.0.3");
  meanwhile();
  const auto login = other.send_json("POST", "/api/auth/login", json{{"username", "ada"}, {"password", "motdepasse1"}});
  ASSERT_EQ(login.status, 200u) << login.body;
  const auto session = test::bearer(login.json()["token"]);
  meanwhile();
  const auto order = other.send_json(
      "POST", "/api/orders",
      json{{"source", "serveur"}, {"items", json::array({{{"menu_item_id", "dish"}, {"quantity", 1}}})}}, session);
  ASSERT_EQ(order.status, 200u) << order.body;
  const auto id = order.json()["id"].get<std::string>();
  test::run_sql(state, "UPDATE orders SET status = 'served' WHERE id = ?", id);
  meanwhile();
  const auto payment =
      other.send_json("POST", "/api/payments", json{{"order_id", id}, {"method", "carte"}, {"amount", 12.5}}, session);
  EXPECT_EQ(payment.status, 200u) << payment.body;
}

// Heads that declare large bodies and send none hold nothing of the budget.
TEST(BodyBudget, FortyHeadOnlyConnectionsLeaveAnotherAddressSigningInOrderingAndPaying) {
  test::TestServer server(kPatientBodies);
  std::vector<test::RawConnection> heads;
  for (int i = 0; i < 40; ++i) {
    heads.emplace_back(server.port(), "127.0.0.2");
    heads.back().send(post_head(kDeclared, "/api/orders"));
  }
  another_device_signs_in_orders_and_pays(server, [] {});
}

// Ten addresses send large bodies a byte at a time: the first six fill what large bodies may
// hold, the next four are refused, and the share kept for small bodies still takes another
// device's sign-in, order and payment.
TEST(BodyBudget, TenAddressesDrippingLargeBodiesLeaveAnotherDeviceSigningInOrderingAndPaying) {
  test::TestServer server(kPatientBodies);
  constexpr std::size_t kUnsent = 64;  // room for the drips
  constexpr std::size_t kFitting = kLargeBodiesRoom / http::kBodyBudgetPerPeer;
  constexpr std::size_t kHeldBodies = http::kBodyBudgetPerPeer / kDeclared;
  std::vector<test::RawConnection> dripping;
  for (std::size_t address = 0; address < 10; ++address) {
    const auto source = "127.0.0." + std::to_string(40 + address);
    SCOPED_TRACE(source);
    auto bodies = held_bodies(server.port(), source, kHeldBodies, kUnsent);
    if (address < kFitting) {
      // Every byte counted before the next address sends, so that no refusal falls on these.
      ASSERT_TRUE(budget_refuses(server.port(), source, bodies, kUnsent, kHeldBodies * kUnsent + 1));
      for (auto& body : bodies) dripping.push_back(std::move(body));
    } else {
      for (auto& body : bodies) {
        const auto r = answer_on(body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 503u);
      }
    }
  }
  EXPECT_EQ(body_status(server.port(), "127.0.0.4", kDeclared), 503u);

  another_device_signs_in_orders_and_pays(server, [&] { drip(dripping); });
  EXPECT_EQ(body_status(server.port(), "127.0.0.4", kDeclared), 503u) << "the large bodies were still held";
}

// Each body's time to come whole: ten seconds, and one more for every 64 KiB begun.
TEST(BodyDeadline, GrowsWithTheDeclaredLength) {
  struct Case {
    std::optional<std::uint64_t> declared;
    std::chrono::seconds time;
  };
  const Case cases[] = {
      {0, 10s}, {1, 11s}, {64 * 1024, 11s}, {64 * 1024 + 1, 12s}, {http::kBodyLimit, 42s}, {std::nullopt, 42s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared.value_or(0));
    EXPECT_EQ(http::BodyTime{}.for_length(c.declared), c.time);
  }
}

// Bodies that fill their address's part of the budget, a byte every few milliseconds, are closed
// without an answer once their time is over, and that part goes back at once.
TEST(BodyDeadline, ABodyNotWholeInTimeIsClosedAndItsPartOfTheBudgetGoesBack) {
  Runtime runtime{1, 1};
  http::Server server{
      runtime.io_contexts(), runtime.pools(),
      [](http::Request& request) { return http::Response::text(200, std::to_string(request.body.size())); },
      http::BodyTime{.base = 3s, .per_chunk = 0s}};
  server.listen("127.0.0.1", 0);
  constexpr std::size_t kUnsent = 4096;
  auto dripping = held_bodies(server.port(), "127.0.0.2", http::kBodyBudgetPerPeer / kDeclared, kUnsent);
  std::string answered;
  for (std::size_t round = 1; round < kUnsent; ++round) {
    drip(dripping);
    bool open = false;
    for (auto& body : dripping) {
      answered += body.receive([](std::string_view) { return false; }, 10ms);
      open = open || !body.closed_by_server();
    }
    if (!open) break;
  }
  for (auto& body : dripping) EXPECT_TRUE(body.closed_by_server());
  EXPECT_EQ(answered, "");

  auto whole = held_bodies(server.port(), "127.0.0.2", http::kBodyBudgetPerPeer / kDeclared);
  EXPECT_EQ(completed(whole), std::vector<unsigned>(whole.size(), 200u));
  server.close();
  runtime.stop();
}

}  // namespace
}  // namespace zel
