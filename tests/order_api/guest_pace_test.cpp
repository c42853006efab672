#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/orders/guest_pace.hpp"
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

const std::string kTableWaits = json{{"error", api::kTableMustWait}}.dump();

// A table of ten: each guest orders three dishes, then adds one more to their order, either all
// at once from their own phones or one after another on a phone passed round.
TEST_F(GuestPace, APartyOfTenOrdersInOneRoundFromTheirPhonesOrFromOnePhonePassedRound) {
  struct Case {
    const char* name;
    bool own_phones;
  };
  const std::string magret = dish(2400);
  const std::string tarte = dish(900);
  test::run_sql(state(), "UPDATE menu_items SET name = 'Magret de canard, sauce aux cerises et pommes sarladaises'");
  const json round = json::array({line(magret, 1), line(tarte, 2),
                                  json{{"menu_item_id", magret}, {"quantity", 1}, {"notes", "bien cuit, sans sauce"}}});
  for (const auto& [name, own_phones] : {Case{"own phones", true}, Case{"one phone", false}}) {
    SCOPED_TRACE(name);
    const auto guest = own_phones ? first_guest : second_guest;
    const auto phone = [&](std::size_t i) { return "127.0.0." + std::to_string(own_phones ? 10 + i : 9); };
    constexpr std::size_t kParty = 10;
    std::vector<test::HttpResponse> orders(kParty);
    std::vector<test::HttpResponse> added(kParty);
    const auto each = [&](const std::function<void(std::size_t)>& act) {
      if (own_phones) return test::start_together(kParty, act);
      for (std::size_t i = 0; i < kParty; ++i) act(i);
    };
    each([&](std::size_t i) {
      test::HttpClient from(server.port(), phone(i));
      orders[i] = from.send_json("POST", "/api/orders", json{{"source", "client_qr"}, {"items", round}}.dump(), guest);
    });
    each([&](std::size_t i) {
      test::HttpClient from(server.port(), phone(i));
      added[i] = from.send_json("POST", "/api/orders/" + orders[i].json()["id"].get<std::string>() + "/items",
                                line(tarte, 1).dump(), guest);
    });
    for (std::size_t i = 0; i < kParty; ++i) {
      EXPECT_EQ(orders[i].status, 200u) << i << orders[i].body;
      EXPECT_EQ(added[i].status, 200u) << i << added[i].body;
    }
  }
  EXPECT_EQ(waiting_lines(t1), 40);
  EXPECT_EQ(waiting_lines(t2), 40);
}

class GuestBudgetSpent : public GuestPace {
 public:
  // An order of the guest's, then its quantity changed from `address` until the table's budget
  // refuses, with `between` sent after each change; the changes that passed.
  int changes_until_refused(const test::HeaderList& guest, const std::function<void(test::HttpClient&)>& between,
                            const std::string& address) {
    const auto order = guest_order(guest, address, 3);
    EXPECT_EQ(order.status, 200u) << order.body;
    const auto items = order.json()["items"];
    const auto target =
        "/api/orders/" + order.json()["id"].get<std::string>() + "/items/" + items[0]["id"].get<std::string>();
    test::HttpClient from(server.port(), address);
    for (int changes = 0; changes < 1000; ++changes) {
      const auto r = from.send_json("PATCH", target, json{{"quantity", 1 + changes % 5}}.dump(), guest);
      if (r.status != 200) {
        EXPECT_EQ(r.status, 429u);
        EXPECT_EQ(r.body, kTableWaits);
        return changes;
      }
      between(from);
    }
    ADD_FAILURE() << "never refused";
    return 0;
  }
};

TEST_F(GuestBudgetSpent, ATablePastItsBudgetWaitsWhileOtherTablesAndTheStaffGoOn) {
  const auto changes = changes_until_refused(
      first_guest, [](test::HttpClient&) {}, "127.0.0.50");
  EXPECT_GT(changes, 20);
  // From another address, for a new order, a line, a note or a cancel alike.
  test::HttpClient other(server.port(), "127.0.0.51");
  const auto order_id = sql_text("SELECT id FROM orders WHERE table_id = ?", t1.id);
  EXPECT_EQ(guest_order(first_guest, "127.0.0.51").body, kTableWaits);
  EXPECT_EQ(other.send_json("POST", "/api/orders/" + order_id + "/items", line(plate, 1).dump(), first_guest).body,
            kTableWaits);
  EXPECT_EQ(other.send_json("PATCH", "/api/orders/" + order_id, json{{"notes_client", "vite"}}, first_guest).body,
            kTableWaits);
  EXPECT_EQ(
      other.send_json("POST", "/api/orders/" + order_id + "/cancel", json{{"reason", "trop long"}}, first_guest).body,
      kTableWaits);

  // Another table's guests order and edit; the staff order and edit at the table that waits.
  const auto next_table = guest_order(second_guest, "127.0.0.51");
  ASSERT_EQ(next_table.status, 200u) << next_table.body;
  EXPECT_EQ(other
                .send_json("PATCH", "/api/orders/" + next_table.json()["id"].get<std::string>(),
                           json{{"notes_client", "vite"}}, second_guest)
                .status,
            200u);
  const auto& waiter = as("serveur");
  const auto staff_order =
      call("POST", "/api/orders", {{"source", "serveur"}, {"table_id", t1.id}, {"items", {line(plate, 1)}}}, waiter);
  ASSERT_EQ(staff_order.status, 200u) << staff_order.body;
  EXPECT_EQ(call("POST", "/api/orders/" + order_id + "/items", line(plate, 2), waiter).status, 200u);

  // The budget comes back with time.
  clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(guest_order(first_guest, "127.0.0.50").status, 200u);
}

// Between two changes, each of these costs nothing: the table makes as many changes as without.
TEST_F(GuestBudgetSpent, RefusalsAndReplaysOfAStoredKeyCostNothing) {
  // The same order on both tables before their changes, so that only what comes between differs.
  const auto keyed_order = [&](const test::HeaderList& guest, const std::string& key) {
    const json body = {{"source", "client_qr"}, {"idempotency_key", key}, {"items", lines_of(2)}};
    test::HttpClient from(server.port(), "127.0.0.60");
    const auto r = from.send_json("POST", "/api/orders", body.dump(), guest);
    EXPECT_EQ(r.status, 200u) << r.body;
    return body;
  };
  keyed_order(first_guest, "k-1");
  const auto alone = changes_until_refused(
      first_guest, [](test::HttpClient&) {}, "127.0.0.61");
  const auto replayed = keyed_order(second_guest, "k-2");
  const auto order_id = sql_text("SELECT id FROM orders WHERE idempotency_key = 'k-2'");
  const auto unavailable = dish(1000, std::nullopt, "indisponible");
  const auto refusals = [&](test::HttpClient& from) {
    struct Refusal {
      const char* method;
      std::string target;
      json body;
      unsigned status;
    };
    for (const auto& [method, target, body, status] : {
             Refusal{"POST", "/api/orders", replayed, 200},
             Refusal{"POST", "/api/orders", {{"source", "client_qr"}, {"items", {line(unavailable, 1)}}}, 400},
             Refusal{"POST", "/api/orders/" + order_id + "/items", line("inconnu", 1), 400},
             Refusal{"PATCH", "/api/orders/" + order_id + "/items/inconnu", {{"quantity", 2}}, 404},
             Refusal{"PATCH", "/api/orders/" + order_id + "/items/inconnu", {{"quantity", 0}}, 400},
         }) {
      // Near the end the budget refuses them first.
      const auto r = from.send_json(method, target, body.dump(), second_guest);
      if (r.body != kTableWaits) {
        EXPECT_EQ(r.status, status) << method << " " << target << " " << r.body;
      }
    }
  };
  const auto between = changes_until_refused(second_guest, refusals, "127.0.0.62");
  EXPECT_EQ(between, alone);
  EXPECT_EQ(orders_of(t2), 2);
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
      EXPECT_NE(r.body, kTableWaits);
    }
  }
  EXPECT_EQ(placed, 2u);
  EXPECT_EQ(waiting_lines(t1), 100);
  EXPECT_EQ(orders_of(t1), 4);
}

}  // namespace
}  // namespace zel
