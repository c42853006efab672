#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "api/orders/guest_pace.hpp"
#include "common/rate_limit.hpp"
#include "order_api/fixture.hpp"
#include "support/together.hpp"

namespace zel {
namespace {

using nlohmann::json;

class GuestPace : public test::OrderApiTest {
 public:
  GuestPace() {
    for (const auto* table : {&t1, &t2}) {
      test::run_sql(state(),
                    "INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, "
                    "'active', 'code_required', 'x')",
                    new_id(), table->id);
    }
  }

  // A guest's order of `lines` lines of one portion each, sent from `address`.
  test::HttpResponse guest_order(const test::HeaderList& guest, const std::string& address, std::size_t lines = 1) {
    test::HttpClient from(server.port(), address);
    return from.send_json("POST", "/api/orders", json{{"source", "client_qr"}, {"items", lines_of(lines)}}, guest);
  }
  json lines_of(std::size_t lines) {
    json items = json::array();
    for (std::size_t i = 0; i < lines; ++i) items.push_back(line(plate, 1));
    return items;
  }
  std::int64_t waiting_lines(const test::TableRef& table) {
    return test::sql_count(state(),
                           "SELECT COUNT(*) FROM order_items i JOIN orders o ON o.id = i.order_id WHERE o.table_id = ? "
                           "AND o.status IN ('draft', 'sent') AND i.status = 'pending'",
                           table.id);
  }
  std::int64_t orders_of(const test::TableRef& table) {
    return test::sql_count(state(), "SELECT COUNT(*) FROM orders WHERE table_id = ?", table.id);
  }

  std::string plate = dish(4000);
  test::HeaderList first_guest = guest_at(t1);
  test::HeaderList second_guest = guest_at(t2);
};

const std::string kTooMany = json{{"error", kTooManyTries}}.dump();

TEST_F(GuestPace, AGuestSessionPlacesAFewOrdersAMinuteFromAnyAddress) {
  for (int i = 0; i < 6; ++i) {
    const auto r = guest_order(first_guest, "127.0.0." + std::to_string(10 + i));
    ASSERT_EQ(r.status, 200u) << i << r.body;
  }
  const auto refused = guest_order(first_guest, "127.0.0.20");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, kTooMany);
  EXPECT_EQ(orders_of(t1), 6);

  // Another table's guest and the staff still order, the staff at the paced table too.
  EXPECT_EQ(guest_order(second_guest, "127.0.0.21").status, 200u);
  EXPECT_EQ(call("POST", "/api/orders", {{"source", "serveur"}, {"table_id", t1.id}, {"items", {line(plate, 1)}}},
                 as("serveur"))
                .status,
            200u);

  clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(guest_order(first_guest, "127.0.0.20").status, 200u);
}

TEST_F(GuestPace, AGuestAddressPlacesAFewOrdersAMinuteWhateverTheSession) {
  for (int i = 0; i < 6; ++i) {
    const auto r = guest_order(i % 2 == 0 ? first_guest : second_guest, "127.0.0.30");
    ASSERT_EQ(r.status, 200u) << i << r.body;
  }
  EXPECT_EQ(guest_order(second_guest, "127.0.0.30").body, kTooMany);
  EXPECT_EQ(orders_of(t2), 3);
  EXPECT_EQ(guest_order(second_guest, "127.0.0.31").status, 200u);
}

TEST_F(GuestPace, ATableHoldsABoundedNumberOfLinesTheKitchenHasNotTaken) {
  const auto first = guest_order(first_guest, "127.0.0.40", 60);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto over = guest_order(first_guest, "127.0.0.41", api::kMaxGuestWaitingLines - 59);
  EXPECT_EQ(over.status, 429u);
  EXPECT_EQ(over.json()["error"],
            "trop d'articles en attente de la cuisine pour cette table (100 au plus), reessayez quand elle les aura "
            "pris");
  EXPECT_EQ(orders_of(t1), 1);

  // Up to the bound; a line added by a guest counts as well.
  const auto second = guest_order(first_guest, "127.0.0.42", 39);
  ASSERT_EQ(second.status, 200u) << second.body;
  const auto added = guest_order(first_guest, "127.0.0.43", 1);
  ASSERT_EQ(added.status, 200u) << added.body;
  test::HttpClient from(server.port(), "127.0.0.44");
  const auto order_id = first.json()["id"].get<std::string>();
  EXPECT_EQ(from.send_json("POST", "/api/orders/" + order_id + "/items", line(plate, 1).dump(), first_guest).status,
            429u);

  // Staff orders are not held back, though they count; the lines the kitchen took free the room.
  EXPECT_EQ(call("POST", "/api/orders", {{"source", "serveur"}, {"table_id", t1.id}, {"items", {line(plate, 1)}}},
                 as("serveur"))
                .status,
            200u);
  set_status(order_id, "kitchen_accepted");
  EXPECT_EQ(guest_order(first_guest, "127.0.0.45", 59).status, 200u);
}

// The table's guests share its session, so as many of them as its pace admits order at once,
// each from an address of their own: only the table's bound can refuse them. A staff order
// races with them and is never refused.
TEST_F(GuestPace, ParallelGuestOrdersNeverPassTheTablesWaitingLines) {
  const auto& waiter = as("serveur");
  const auto first =
      call("POST", "/api/orders", {{"source", "serveur"}, {"table_id", t1.id}, {"items", lines_of(40)}}, waiter);
  ASSERT_EQ(first.status, 200u) << first.body;

  // 60 lines of room, whenever the staff's 10 commit: two orders of 25 take 50 of them.
  constexpr std::size_t kGuests = 6;
  std::vector<test::HttpResponse> replies(kGuests);
  test::HttpResponse staff;
  test::start_together(kGuests + 1, [&](std::size_t i) {
    if (i == kGuests) {
      test::HttpClient from(server.port());
      staff = from.send_json("POST", "/api/orders",
                             json{{"source", "serveur"}, {"table_id", t1.id}, {"items", lines_of(10)}}, waiter);
    } else {
      replies[i] = guest_order(first_guest, "127.0.0." + std::to_string(60 + i), 25);
    }
  });

  EXPECT_EQ(staff.status, 200u) << staff.body;
  std::size_t placed = 0;
  for (const auto& r : replies) {
    if (r.status == 200) {
      ++placed;
    } else {
      EXPECT_EQ(r.status, 429u) << r.body;
      EXPECT_NE(r.body, kTooMany);
    }
  }
  EXPECT_EQ(placed, 2u);
  EXPECT_EQ(waiting_lines(t1), 100);
  EXPECT_EQ(orders_of(t1), 4);
}

}  // namespace
}  // namespace zel
