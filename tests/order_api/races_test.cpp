/*
 * Runs conflicting requests at the same time and checks that the database agrees with whichever
 * one won. post_json prepares a request without sending it, together sends the prepared ones and
 * returns the replies in the order they were given. Where the winner does not matter the statuses
 * are compared sorted; where it does, the replies are read by position and the stored rows must
 * match.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// Requests started together on their own connections: each is judged again inside its
// transaction, so exactly one of two that exclude each other goes through.
class OrderRaces : public test::OrderApiTest {
 public:
  // The closure holds its own copies of target, body and headers, because it runs later, on a
  // client handed to it, when the arguments may be gone.
  Call post_json(const std::string& target, json body, const test::HeaderList& headers) {
    return [target, body = std::move(body), headers](test::HttpClient& c) {
      return c.send_json("POST", target, body.dump(), headers);
    };
  }
  static std::vector<unsigned> statuses(const std::vector<test::HttpResponse>& replies) {
    std::vector<unsigned> out;
    for (const auto& r : replies) out.push_back(r.status);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string plate = dish(1000);
  // Made with the fixture, before any request thread starts.
  test::HeaderList manager = as("chef_service");
};

// The third table starts empty, so both transfers are valid alone. The second to be judged finds
// the table taken and is refused.
TEST_F(OrderRaces, TwoTransfersToOneTableLeaveOneOrderThere) {
  const std::string first = place(t1, json::array({line(plate, 1)}))["id"];
  const std::string second = place(t2, json::array({line(plate, 1)}))["id"];
  const auto t3 = test::add_table(state(), zone, "3");
  const auto replies =
      together({post_json("/api/orders/" + first + "/transfer-table", {{"table_id", t3.id}}, manager),
                post_json("/api/orders/" + second + "/transfer-table", {{"table_id", t3.id}}, manager)});
  EXPECT_EQ(statuses(replies), (std::vector<unsigned>{200, 400}));
  EXPECT_EQ(count("orders WHERE table_id = ?", t3.id), 1);
}

TEST_F(OrderRaces, TwoMergesOfOneSourceMoveItsLinesOnce) {
  const std::string first = place(t1, json::array({line(plate, 1)}))["id"];
  const std::string second = place(t2, json::array({line(plate, 1)}))["id"];
  // The source has two plates, worth 2000, and no table, so it conflicts with neither target's
  // table.
  const std::string source = place(std::nullopt, json::array({line(plate, 2)}))["id"];
  const auto replies =
      together({post_json("/api/orders/" + first + "/merge", {{"source_order_id", source}}, manager),
                post_json("/api/orders/" + second + "/merge", {{"source_order_id", source}}, manager)});
  EXPECT_EQ(statuses(replies), (std::vector<unsigned>{200, 400}));
  EXPECT_EQ(count("order_status_history WHERE order_id = ?", source), 1);
  // Two targets of 1000 and the source's 2000 make 4000; moving the lines twice would give 6000.
  // SQLite's total() returns a float, hence the decimal.
  EXPECT_EQ(sql_text("SELECT total(subtotal) FROM orders WHERE id IN (?, ?)", first, second), "4000.0");
}

TEST_F(OrderRaces, LineAddsRacingForTheLastPortionsTakeNoMoreThanThere) {
  constexpr std::size_t kAdders = 4;
  const auto scarce = dish(500, 2);
  std::vector<Call> calls;
  for (std::size_t i = 0; i < kAdders; ++i) {
    // Each add goes to an order of its own, so the dish's two portions are all that the four
    // requests compete for.
    const std::string id = place(i % 2 ? t1 : t2, json::array({line(plate, 1)}))["id"];
    calls.push_back(post_json("/api/orders/" + id + "/items", line(scarce, 1), as("serveur")));
  }
  const auto replies = together(calls);
  EXPECT_EQ(statuses(replies), (std::vector<unsigned>{200, 200, 400, 400}));
  EXPECT_EQ(dish_column(scarce, "quantity_available"), "0");
  EXPECT_EQ(count("order_items WHERE menu_item_id = ?", scarce), 2);
}

// Whichever goes first, the order ends accepted, and a line is there only when its add won.
TEST_F(OrderRaces, AnAddRacingTheKitchensAcceptanceIsInOrRefused) {
  const auto chef = as("chef_cuisine");
  const auto waiter = as("serveur");
  // Timing picks the winner, so four rounds give both outcomes a chance to occur.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string id = place(t1, json::array({line(plate, 1)}))["id"];
    set_status(id, "sent");
    const auto replies = together({post_json("/api/orders/" + id + "/items", line(plate, 1), waiter),
                                   post_json("/api/kitchen/orders/" + id + "/accept", json::object(), chef)});
    // The acceptance must succeed in either case: an added line does not stand in its way.
    EXPECT_EQ(replies[1].status, 200u) << replies[1].body;
    EXPECT_EQ(order_column(id, "status"), "kitchen_accepted");
    const auto lines = count("order_items WHERE order_id = ?", id);
    if (replies[0].status == 200u) {
      EXPECT_EQ(lines, 2);
    } else {
      EXPECT_EQ(replies[0].status, 400u);
      EXPECT_EQ(lines, 1);
    }
  }
}

// A guest's cancellation judged on a sent order loses to the kitchen's acceptance: 403, nothing written.
TEST_F(OrderRaces, AGuestCancellingAsTheKitchenAcceptsNeverCancelsAnAcceptedOrder) {
  const auto chef = as("chef_cuisine");
  const auto guest = guest_at(t1);
  // Another open order keeps the party seated, so that a won cancellation does not end the guest's
  // session before the next round.
  place(t1, json::array({line(plate, 1)}));
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string id = place(t1, json::array({line(plate, 1)}))["id"];
    set_status(id, "sent");
    const auto replies = together({post_json("/api/orders/" + id + "/cancel", {{"reason", "erreur"}}, guest),
                                   post_json("/api/kitchen/orders/" + id + "/accept", json::object(), chef)});
    const auto status = order_column(id, "status");
    // If the cancellation won, the kitchen finds a cancelled order and gets 400. If the kitchen
    // won, the guest no longer has the right to cancel, hence 403 rather than 400.
    if (replies[0].status == 200u) {
      EXPECT_EQ(status, "cancelled");
      EXPECT_EQ(replies[1].status, 400u);
    } else {
      EXPECT_EQ(replies[0].status, 403u) << replies[0].body;
      EXPECT_EQ(status, "kitchen_accepted");
      EXPECT_EQ(count("order_status_history WHERE order_id = ? AND to_status = 'cancelled'", id), 0);
    }
  }
}

}  // namespace
}  // namespace zel
