/*
 * Tests adding, changing and removing the lines of an order through API requests, checking the
 * replies, the stored rows and the announced events. A test places an order with order_of and
 * keeps its JSON; change and remove take the order's and the line's ids from that copy. The copy
 * does not follow later changes, so current values come from a new reply or from the database.
 * Portions and stock move with the lines, so some tests follow one dish through a chain of
 * requests whose order matters. Taking the events also empties them, which keeps successive steps
 * apart.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// A line index counts in the JSON passed in, not in the rows as they stand now. After a removal
// the old copy still names the removed line, which lets a test remove it twice.
class OrderLines : public test::OrderApiTest {
 public:
  // A draft order of the first table with one line of `quantity` portions of `dish_id`.
  json order_of(const std::string& dish_id, std::int64_t quantity, json options = {}) {
    return place(t1, json::array({line(dish_id, quantity, std::move(options))}));
  }
  test::HttpResponse add(const std::string& order_id, const json& body, const test::HeaderList& headers) {
    return call("POST", "/api/orders/" + order_id + "/items", body, headers);
  }
  test::HttpResponse change(const json& order, std::int64_t quantity, const test::HeaderList& headers,
                            std::size_t line_index = 0) {
    return call("PATCH", item_path(order, line_index), {{"quantity", quantity}}, headers);
  }
  test::HttpResponse remove(const json& order, const test::HeaderList& headers, std::size_t line_index = 0) {
    return client.request("DELETE", item_path(order, line_index), "", headers);
  }
  static std::string item_path(const json& order, std::size_t line_index) {
    return "/api/orders/" + order["id"].get<std::string>() + "/items/" +
           order["items"][line_index]["id"].get<std::string>();
  }
  // The column comes back as text, hence the parsing. Reading the stored value also works after a
  // refused request, whose reply holds just an error.
  double subtotal(const json& order) { return std::stod(order_column(order["id"], "subtotal")); }
  // Links a new stock item to the dish through a recipe row, so ordering uses up per_portion of it
  // for each portion: 2 portions at 0.5 take 1.0. The returned id is that of the stock item, not
  // of the recipe row.
  std::string stock_item(double quantity, const std::string& dish_id, double per_portion) {
    const auto id = new_id();
    sql("INSERT INTO stock_items (id, name, quantity, created_at) VALUES (?, 's', ?, 't0')", id, quantity);
    sql("INSERT INTO recipe_items VALUES (?, ?, ?, ?)", new_id(), dish_id, id, per_portion);
    return id;
  }

  // These initialisers run after the base class is built, since they need its database and its
  // table t1, and they run anew for each test.
  std::string plate = dish(1500);
  test::HeaderList staff = as("serveur");
  test::HeaderList guest = guest_at(t1);
};

TEST_F(OrderLines, AnAddedLineIsPricedByTheDayAndCountedOnceCommitted) {
  const auto special = dish(3000);
  // The special price is dated 2026-06-15, the day the test clock stands at, so the line must be
  // priced at 2500 and not at the dish's own 3000.
  test::run_sql(
      state(),
      "INSERT INTO daily_menu (id, menu_item_id, menu_date, special_price) VALUES ('d', ?, '2026-06-15', 2500)",
      special);
  const auto order = order_of(plate, 1);
  const auto r = add(order["id"],
                     {{"menu_item_id", special},
                      {"quantity", 2},
                      {"options", {{{"name", "a"}, {"price_delta", 500}}, {{"name", "b"}, {"price_delta", 200}}}},
                      {"notes", "bien cuit"}},
                     staff);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  ASSERT_EQ(reply["items"].size(), 2u);
  // An added line comes after the existing ones, so index 1 is the new one.
  const auto& added = reply["items"][1];
  EXPECT_EQ(added["price_snapshot"], 2500.0);
  EXPECT_EQ(added["status"], "pending");
  EXPECT_EQ(added["notes"], "bien cuit");
  EXPECT_EQ(added["options_json"], R"([{"name":"a","price_delta":500.0},{"name":"b","price_delta":200.0}])");
  // The first line is 1500 and the new one 2 * (2500 + 500 + 200) = 6400, so 7900 in all: option
  // deltas count per portion, not per line.
  EXPECT_EQ(reply["subtotal"], 1500.0 + 2 * (2500.0 + 700.0));
  EXPECT_EQ(reply["total"], reply["subtotal"]);
  // Placing the order left nothing to take here, so the single event belongs to the addition. It
  // carries the same JSON as the reply, so a listening screen needs no second request.
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]["event"], "order.updated");
  EXPECT_EQ(announced[0]["table_id"], t1.id);
  EXPECT_EQ(announced[0]["data"], reply);
  // A line sent without options is stored with an empty array, not with NULL.
  EXPECT_EQ(add(order["id"], {{"menu_item_id", plate}, {"quantity", 1}}, staff).json()["items"][2]["options_json"],
            "[]");
}

TEST_F(OrderLines, AnAddedLineFollowsTheRulesOfANewOrder) {
  const auto hidden = dish(100, std::nullopt, "cache");
  const auto unavailable = dish(100, std::nullopt, "indisponible");
  const auto sold_out = dish(100, 0, "en_rupture");
  const auto two_left = dish(100, 2);
  struct Case {
    json body;
    std::string error;
  };
  // The last case sits one past the limit, 3 portions of a dish with 2 left. A dish that is
  // hidden, unavailable or sold out gives the same message, while an unknown id has its own.
  const std::vector<Case> cases = {
      {{{"menu_item_id", plate}, {"quantity", 0}}, "la quantite doit etre au moins 1"},
      {{{"menu_item_id", plate}, {"quantity", -2}}, "la quantite doit etre au moins 1"},
      {{{"menu_item_id", "nowhere"}, {"quantity", 1}}, "plat introuvable"},
      {{{"menu_item_id", hidden}, {"quantity", 1}}, "plat indisponible"},
      {{{"menu_item_id", unavailable}, {"quantity", 1}}, "plat indisponible"},
      {{{"menu_item_id", sold_out}, {"quantity", 1}}, "plat indisponible"},
      {{{"menu_item_id", two_left}, {"quantity", 3}}, "quantite insuffisante en stock"},
  };
  const auto order = order_of(plate, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = add(order["id"], c.body, staff);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json()["error"], c.error);
  }
  // All the refusals hit the same order, so one remaining line, the first amount, an untouched
  // count and no event show that a refused addition leaves nothing behind.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM order_items"), 1);
  EXPECT_EQ(subtotal(order), 1500.0);
  EXPECT_EQ(dish_column(two_left, "quantity_available"), "2");
  EXPECT_TRUE(events.take().empty());
}

TEST_F(OrderLines, AGuestAddsAtMenuPricesWhileTheSwitchAndTheKitchenAllow) {
  test::run_sql(state(),
                "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta) VALUES "
                "('o', ?, 'double', 'portion', 700)",
                plate);
  const auto order = order_of(plate, 1);
  // The guest claims a delta of 0, but the menu's 700 is what gets stored: the new line costs 1500
  // + 700 = 2200.
  const json body = {{"menu_item_id", plate}, {"quantity", 1}, {"options", {{{"name", "double"}, {"price_delta", 0}}}}};
  const auto r = add(order["id"], body, guest);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["items"][1]["options_json"], R"([{"name":"double","price_delta":700.0}])");
  EXPECT_EQ(r.json()["subtotal"], 1500.0 + 2200.0);
  // A guest may name only options the dish has on the menu; an unknown one refuses the whole line.
  const json unknown_option = {
      {"menu_item_id", plate}, {"quantity", 1}, {"options", {{{"name", "triple"}, {"price_delta", 0}}}}};
  EXPECT_EQ(add(order["id"], unknown_option, guest).body, R"({"error":"option introuvable: triple"})");

  // With the switch off the same body is refused for the guest and still accepted from staff, so
  // the refusal comes from the role and not from the line.
  test::store_settings(state(), R"({"orders":{"allow_client_edit_before_kitchen":false}})");
  EXPECT_EQ(add(order["id"], body, guest).status, 403u);
  EXPECT_EQ(add(order["id"], body, staff).status, 200u);
  // Empty settings bring back the default, which lets guests add. Without this step the next
  // refusal could come from the switch instead of the order's status.
  test::store_settings(state(), "{}");
  set_status(order["id"], "kitchen_accepted");
  // For an addition the guest's right is checked before the order's lock, so the reply speaks of
  // the role. A guest changing a quantity on a locked order gets the lock message instead.
  EXPECT_EQ(add(order["id"], body, guest).body, R"({"error":"action non autorisee pour ce role"})");
}

TEST_F(OrderLines, LinesChangeOnlyBeforeTheKitchenAccepts) {
  // The x delimiter is needed because the message itself contains a closing parenthesis followed
  // by a quote, which would end a plain raw string.
  const std::string locked = R"x({"error":"la commande ne peut plus etre modifiee (deja acceptee par la cuisine)"})x";
  for (const std::string status :
       {"draft", "sent", "kitchen_accepted", "preparing", "ready", "served", "bill_requested", "paid", "cancelled"}) {
    SCOPED_TRACE(status);
    // Each status gets a new order, since in the open ones the three requests below really alter
    // its lines.
    const auto order = order_of(plate, 2);
    set_status(order["id"], status);
    const bool open = status == "draft" || status == "sent";
    // The three requests run in this order on one order: the removal comes last because it takes
    // away the line that the change before it needs.
    const auto added = add(order["id"], {{"menu_item_id", plate}, {"quantity", 1}}, staff);
    const auto changed = change(order, 3, staff);
    const auto removed = remove(order, guest);
    EXPECT_EQ(added.status, open ? 200u : 400u);
    EXPECT_EQ(changed.status, open ? 200u : 400u);
    EXPECT_EQ(removed.status, open ? 200u : 400u);
    if (!open) {
      EXPECT_EQ(added.body, locked);
      EXPECT_EQ(changed.body, locked);
      EXPECT_EQ(change(order, 3, guest).body, locked);
      EXPECT_EQ(removed.body, locked);
      // Two portions at 1500 make 3000, so none of the refused requests moved the amount.
      EXPECT_EQ(subtotal(order), 3000.0);
    }
    EXPECT_EQ(order_column(order["id"], "status"), status);
  }
}

TEST_F(OrderLines, AQuantityMovesTheAmountsByTheLinesOwnPrice) {
  // The line starts at 2 * (1500 + 500) = 4000.
  const auto order = order_of(plate, 2, {{{"name", "x"}, {"price_delta", 500}}});
  // The menu price moves after the order was placed. The line keeps its snapshot of 1500, so three
  // portions cost 3 * (1500 + 500) = 6000 and the 9999 plays no part.
  test::run_sql(state(), "UPDATE menu_items SET price = 9999 WHERE id = ?", plate);
  clock->advance(std::chrono::minutes(5));
  const auto r = change(order, 3, guest);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["subtotal"], 6000.0);
  EXPECT_EQ(r.json()["items"][0]["price_snapshot"], 1500.0);
  EXPECT_EQ(r.json()["updated_at"], "2026-06-15T10:05:00+00:00");
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"order.updated"});

  // Sending the quantity the line already has is not skipped: the amount stays, but updated_at
  // moves on and an event goes out again.
  clock->advance(std::chrono::minutes(5));
  const auto same = change(order, 3, staff);
  EXPECT_EQ(same.json()["subtotal"], 6000.0);
  EXPECT_EQ(same.json()["updated_at"], "2026-06-15T10:10:00+00:00");
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"order.updated"});

  // Options that no longer read count as none.
  test::run_sql(state(), "UPDATE order_items SET options_json = 'nonsense'");
  EXPECT_EQ(change(order, 1, staff).json()["subtotal"], 1500.0);
}

TEST_F(OrderLines, AQuantityIsCheckedInOrder) {
  const auto order = order_of(plate, 2);
  const auto other = order_of(plate, 1);
  const auto accepted = order_of(plate, 1);
  // Accepted by the kitchen, so this order is locked. Its case below shows that the quantity is
  // checked before the lock.
  set_status(accepted["id"], "kitchen_accepted");
  const auto unknown_line = "/api/orders/" + order["id"].get<std::string>() + "/items/nowhere";
  const auto foreign_line =
      "/api/orders/" + order["id"].get<std::string>() + "/items/" + other["items"][0]["id"].get<std::string>();
  const std::string too_few = R"({"error":"la quantite doit etre au moins 1"})";
  const std::string not_found = R"({"error":"commande introuvable"})";
  struct Case {
    std::string path;
    std::int64_t quantity;
    std::string reply;
  };
  // The pairs fix which check wins. An unknown order is reported even with quantity 0, so the
  // order is looked up first. Then a quantity below 1 is refused, even for an unknown line. The
  // line is looked up after that, and one that belongs to another order counts as not found, with
  // the same message as a missing order.
  const std::vector<Case> cases = {
      {"/api/orders/nowhere/items/x", 0, not_found},
      {item_path(accepted, 0), 0, too_few},
      {unknown_line, 0, too_few},
      {unknown_line, 1, not_found},
      {foreign_line, 5, not_found},
      {item_path(order, 0), -1, too_few},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.quantity));
    EXPECT_EQ(call("PATCH", c.path, {{"quantity", c.quantity}}, staff).body, c.reply);
  }
  // The three orders still hold their first quantities of 2, 1 and 1, so none of the refused
  // changes was stored.
  EXPECT_EQ(sql_text("SELECT group_concat(quantity) FROM order_items"), "2,1,1");
}

TEST_F(OrderLines, CountedPortionsFollowTheLines) {
  const auto counted = dish(1000, 5);
  // The order of 2 portions takes 2 * 0.5 = 1.0 of the 10, leaving 9.
  const auto flour = stock_item(10, counted, 0.5);
  const auto order = order_of(counted, 2);
  ASSERT_EQ(dish_column(counted, "quantity_available"), "3");

  // A raise takes portions and stock as a new line would; beyond what is left it is refused.
  EXPECT_EQ(change(order, 6, staff).body, R"({"error":"quantite insuffisante en stock"})");
  // Going from 2 to 6 needs 4 portions with 3 left and is refused; going to 5 needs exactly 3 and
  // empties the dish. Just the difference is taken, also from stock: 3 * 0.5 = 1.5, so 9 becomes
  // 7.5.
  ASSERT_EQ(change(order, 5, staff).status, 200u);
  EXPECT_EQ(dish_column(counted, "quantity_available"), "0");
  EXPECT_EQ(dish_column(counted, "status"), "en_rupture");
  EXPECT_EQ(sql_text("SELECT quantity FROM stock_items WHERE id = ?", flour), "7.5");
  // One movement for the placed order and one for the accepted raise; the refused raise left none.
  EXPECT_EQ(test::sql_column(state(), "SELECT quantity FROM stock_movements ORDER BY rowid"),
            (std::vector<std::string>{"1.0", "1.5"}));
  EXPECT_EQ(events.take_names(),
            (std::vector<std::string>{"order.updated", "menu.item.out_of_stock", "kitchen.alert"}));

  // Lowering and removing give portions back; a dish with portions again is on sale again.
  ASSERT_EQ(change(order, 1, guest).status, 200u);
  // Lowering from 5 to 1 returns 4 portions, and the removal below returns the last one.
  EXPECT_EQ(dish_column(counted, "quantity_available"), "4");
  EXPECT_EQ(dish_column(counted, "status"), "disponible");
  ASSERT_EQ(remove(order, guest).status, 200u);
  EXPECT_EQ(dish_column(counted, "quantity_available"), "5");
  // Portions come back but ingredients do not: the stock stays at 7.5 after both the lowering and
  // the removal.
  EXPECT_EQ(sql_text("SELECT quantity FROM stock_items WHERE id = ?", flour), "7.5");
}

TEST_F(OrderLines, AnAddedLineTakesTheLastPortionsAndSaysSo) {
  const auto counted = dish(1000, 3);
  const auto order = order_of(plate, 1);
  ASSERT_EQ(add(order["id"], {{"menu_item_id", counted}, {"quantity", 3}}, staff).status, 200u);
  EXPECT_EQ(dish_column(counted, "status"), "en_rupture");
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 3u);
  // The sold-out notice follows the order's own event and has no table, since it concerns the dish
  // and not one order.
  EXPECT_EQ(announced[1],
            (json{{"event", "menu.item.out_of_stock"}, {"table_id", nullptr}, {"data", {{"menu_item_id", counted}}}}));
  EXPECT_EQ(announced[2]["data"], (json{{"menu_item_id", counted}, {"message", "Plat en rupture de stock"}}));
}

TEST_F(OrderLines, AGuestLowersAtWillButRaisesOnlyWhenAllowedToAdd) {
  test::store_settings(state(), R"({"orders":{"allow_client_edit_before_kitchen":false}})");
  // With the switch off, a guest is refused 3 to 4 but may go down to 2, and may even remove the
  // line; the switch guards what adds portions.
  const auto order = order_of(plate, 3);
  EXPECT_EQ(change(order, 4, guest).body, R"({"error":"action non autorisee pour ce role"})");
  EXPECT_EQ(change(order, 2, guest).status, 200u);
  EXPECT_EQ(change(order, 4, staff).status, 200u);
  EXPECT_EQ(remove(order, guest).status, 200u);
}

TEST_F(OrderLines, ALineWhoseDishIsGoneChangesOnlyItsOrder) {
  const auto gone = dish(800, 4);
  const auto order = order_of(gone, 2);
  test::run_sql(state(), "DELETE FROM menu_items WHERE id = ?", gone);
  // The dish had 2 portions left, so a raise from 2 to 5 would be refused if it still existed.
  // With the dish gone nothing is counted, and the line's own price gives 5 * 800 = 4000.
  const auto r = change(order, 5, staff);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["items"][0]["menu_item_id"], nullptr);
  EXPECT_EQ(r.json()["subtotal"], 4000.0);
  EXPECT_EQ(remove(order, staff).json()["subtotal"], 0.0);
}

// What is left is the order: its lines as stored, their options read as options_json holds them.
TEST_F(OrderLines, ARemovalLeavesTheAmountOfTheLinesLeft) {
  test::store_settings(state(), R"({"pos":{"service_charge_percent":10}})");
  const auto dear = dish(10.5);
  struct Case {
    std::optional<std::string> options_json;
    double amount;
  };
  // The remaining line is 3 * 10.5 = 31.5. Readable options add 3 * (2 + 0.5) = 7.5, giving 39;
  // NULL, unreadable text and an option without a delta add nothing.
  const std::vector<Case> cases = {
      {R"([{"name":"a","price_delta":2},{"name":"b","price_delta":0.5}])", 39.0},
      {std::nullopt, 31.5},
      {"not json", 31.5},
      {R"([{"name":"a"}])", 31.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options_json.value_or("NULL"));
    // Placed without a table, which is why the announced table_id below is null.
    const auto order = place(std::nullopt, json::array({line(dear, 3), line(plate, 1)}));
    auto connection = state().pool->acquire();
    db::exec(connection.db(), "UPDATE order_items SET options_json = ? WHERE id = ?", c.options_json,
             order["items"][0]["id"].get<std::string>());
    // Index 1 is the plate, so the line whose options were just overwritten stays and its amount
    // must be worked out again from the stored text.
    const auto r = remove(order, staff, 1);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["subtotal"], c.amount);
    EXPECT_EQ(r.json()["service_charge"], c.amount * 10 / 100);
    EXPECT_EQ(r.json()["items"].size(), 1u);
    // Taken within each pass, so that the next pass starts with no events.
    const auto announced = events.take();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]["table_id"], nullptr);
  }
}

TEST_F(OrderLines, RemovingTheLastLineKeepsTheOrderAndTwiceIsNotFound) {
  const auto order = order_of(plate, 1);
  const auto other = order_of(plate, 1);
  const auto foreign =
      "/api/orders/" + order["id"].get<std::string>() + "/items/" + other["items"][0]["id"].get<std::string>();
  // The line exists but under another order, so the path as a whole is not found and the line
  // stays.
  EXPECT_EQ(client.request("DELETE", foreign, "", staff).body, R"({"error":"commande introuvable"})");
  const auto r = remove(order, staff);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["items"], json::array());
  EXPECT_EQ(r.json()["status"], "draft");
  EXPECT_EQ(r.json()["total"], 0.0);
  // The old JSON still holds the removed line's id, so this repeats the same request.
  EXPECT_EQ(remove(order, staff).status, 404u);
  // The one row left is the other order's line, which the foreign path did not delete.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM order_items"), 1);
}

}  // namespace
}  // namespace zel
