/*
 * Calls order creation directly, without HTTP, and checks everything it writes: order, lines,
 * portions, recipe stock, table, log and events. Most tests build a request, pass it to create or
 * refusal, then read the database and drain the events; refusal gives the error text, or an empty
 * one when the order was made. Prices and special menus depend on the fixture's clock, which
 * stands at noon on 2026-03-01. The later tests cover replayed keys, extra steps inside the
 * transaction, retries and menu changes while an order waits, and the last ones race many threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "api/routes.hpp"
#include "db/error.hpp"
#include "orders/fixture.hpp"
#include "orders/load.hpp"

namespace zel::orders {
namespace {

using nlohmann::json;

class OrderCreation : public fixture::OrderEngine {
 protected:
  // Everything an order leaves behind, to compare before and after a refusal.
  std::vector<std::string> footprint() {
    // A dish without counted portions gives NULL here, which group_concat skips, so the dish text
    // covers counted dishes. COALESCE keeps unopened tables in theirs.
    return {text("SELECT COUNT(*) FROM orders"),
            text("SELECT COUNT(*) FROM order_items"),
            text("SELECT value FROM app_settings WHERE key = 'order_seq'"),
            text("SELECT group_concat(quantity_available || status) FROM menu_items"),
            text("SELECT group_concat(quantity) FROM stock_items"),
            text("SELECT COUNT(*) FROM stock_movements"),
            text("SELECT group_concat(status || COALESCE(opened_at, '-')) FROM restaurant_tables"),
            text("SELECT COUNT(*) FROM activity_log")};
  }
};

TEST_F(OrderCreation, LinesAreCheckedInOrderAndARefusalLeavesNothing) {
  // Nearly every case begins with a valid line for this dish, so a refusal on a later line must
  // also leave the first line's portions and recipe stock untouched.
  const auto counted = dish(10, 5);
  recipe(counted, stock_item(4), 0.5);
  const auto hidden = dish(10, std::nullopt, "cache");
  const auto out = dish(10, 0, "en_rupture");
  const auto off = dish(10, std::nullopt, "indisponible");
  const auto soon = dish(10, std::nullopt, "bientot_disponible");
  const auto two_left = dish(10, 2);
  const auto tbl = table();
  create(request(tbl, {line(counted, 1)}));  // a counter and a table already in use
  take_events();

  struct Case {
    const char* name;
    std::optional<std::string> table_id;
    std::vector<NewOrderItemDto> lines;
    std::string source;
    std::string refusal;
  };
  // A dish with no portions left and status en_rupture is reported as unavailable, so status comes
  // before portions. A quantity of -3 for an unknown dish gets the quantity message, so quantity
  // comes before the lookup. With two bad lines, the earlier one is named.
  const std::vector<Case> cases = {
      {"neither table nor line",
       std::nullopt,
       {},
       "serveur",
       "une commande doit avoir une table ou au moins un article"},
      {"unknown dish", tbl, {line(counted, 2), line("nope", 1)}, "serveur", "plat introuvable: nope"},
      {"hidden", tbl, {line(counted, 2), line(hidden, 1)}, "serveur", "plat indisponible"},
      {"out of stock, status before portions", tbl, {line(counted, 2), line(out, 3)}, "serveur", "plat indisponible"},
      {"unavailable", tbl, {line(counted, 2), line(off, 1)}, "serveur", "plat indisponible"},
      {"too few portions", tbl, {line(counted, 2), line(two_left, 3)}, "serveur", "quantite insuffisante en stock"},
      {"zero", tbl, {line(counted, 2), line(soon, 0)}, "serveur", "la quantite doit etre au moins 1"},
      {"negative, before the dish is looked up",
       tbl,
       {line(counted, 2), line("nope", -3)},
       "serveur",
       "la quantite doit etre au moins 1"},
      {"the first failing line only",
       tbl,
       {line(counted, 2), line(soon, 1), line("nope", 1), line(hidden, 1)},
       "serveur",
       "plat introuvable: nope"},
      {"a guest's option the menu does not offer",
       tbl,
       {line(counted, 2), line(soon, 1, {{"Sauce", 0}})},
       "client_qr",
       "option introuvable: Sauce"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = footprint();
    auto r = request(c.table_id, c.lines);
    // The source matters for the last case: an option the menu lacks is refused for a guest's
    // order.
    r.source = c.source;
    EXPECT_EQ(refusal(r), c.refusal);
    EXPECT_EQ(footprint(), before);
    EXPECT_TRUE(take_events().empty());
  }
  // The refused orders took no number.
  EXPECT_EQ(create(request(tbl, {line(soon, 1)})).order.order_number, "CMD-000002");
}

TEST_F(OrderCreation, OneDishOnTwoLinesCountsWhatTheFirstLeft) {
  struct Case {
    std::int64_t portions;
    std::vector<std::int64_t> quantities;
    std::string refusal;
    std::string left;
  };
  // With 5 portions, the first 3 leave 2 and the second 3 are refused. With 3, taking all of them
  // makes the dish en_rupture, so the next line fails on status and not on quantity. Both refusals
  // put the dish back as it was.
  const std::vector<Case> cases = {
      {5, {3, 3}, "quantite insuffisante en stock", "5disponible"},
      {3, {2, 1}, "", "0en_rupture"},
      {3, {3, 1}, "plat indisponible", "3disponible"},
      {3, {2}, "", "1disponible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.quantities));
    const auto d = dish(10, c.portions);
    std::vector<NewOrderItemDto> lines;
    for (const auto q : c.quantities) lines.push_back(line(d, q));
    EXPECT_EQ(refusal(request(std::nullopt, lines)), c.refusal);
    EXPECT_EQ(dish_column(d, "quantity_available || status"), c.left);
    const auto names = event_names();
    // In the refused 3 + 1 order the first line did empty the dish, but that was undone and must
    // not be announced.
    const auto ran_out = std::count(names.begin(), names.end(), "menu.item.out_of_stock");
    EXPECT_EQ(ran_out, c.left == "0en_rupture" ? 1 : 0);
  }
}

TEST_F(OrderCreation, PortionsRunOutOnlyFromAnOrderableStatus) {
  struct Case {
    std::string status;
    std::optional<std::int64_t> portions;
    std::int64_t quantity;
    std::string after;
    bool reported;
  };
  // A dish that is bientot_disponible can be ordered down to 0 and keeps its status, without an
  // alert. Uncounted portions set no limit, here 50.
  const std::vector<Case> cases = {
      {"disponible", 3, 3, "0en_rupture", true},       {"disponible", 3, 2, "1disponible", false},
      {"menu_du_jour", 2, 2, "0en_rupture", true},     {"bientot_disponible", 2, 2, "0bientot_disponible", false},
      {"disponible", std::nullopt, 50, "NULL", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + std::to_string(c.quantity));
    const auto d = dish(10, c.portions, c.status);
    create(request(std::nullopt, {line(d, c.quantity)}));
    // For uncounted portions the joined text would be NULL whatever the status, so the column is
    // read alone.
    EXPECT_EQ(dish_column(d, c.portions ? "quantity_available || status" : "quantity_available"), c.after);
    const auto names = event_names();
    // Running out adds the stock event and the kitchen alert to order.created. These are counter
    // orders, so no table event joins them.
    EXPECT_EQ(names.size(), c.reported ? 3u : 1u) << testing::PrintToString(names);
  }
}

TEST_F(OrderCreation, TheDaysSpecialPriceIsChargedWithTheOptions) {
  struct Case {
    const char* name;
    std::string date;
    int active;
    std::string special;
    double unit;
  };
  const std::vector<Case> cases = {
      {"today's special", "2026-03-01", 1, "8", 8},
      {"inactive", "2026-03-01", 0, "8", 10},
      {"no special price", "2026-03-01", 1, "NULL", 10},
      {"yesterday's", "2026-02-28", 1, "8", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = dish(10);
    // The special price is written into the SQL text rather than bound, so that "NULL" becomes a
    // real NULL.
    sql("INSERT INTO daily_menu (id, menu_item_id, menu_date, special_price, active) VALUES (?, ?, ?, " + c.special +
            ", ?)",
        new_id(), d, c.date, c.active);
    // The dish has no option rows, so Frites keeps the 1.5 sent with the request.
    const auto order = create(request(std::nullopt, {line(d, 2, {{"Frites", 1.5}})}));
    ASSERT_EQ(order.items.size(), 1u);
    EXPECT_EQ(order.items[0].price_snapshot, c.unit);
    // The snapshot leaves the option out while the subtotal has it: with the special, 2 x (8 +
    // 1.5) = 19; without, 2 x (10 + 1.5) = 23.
    EXPECT_EQ(order.order.subtotal, 2 * (c.unit + 1.5));
    EXPECT_EQ(order.order.total, order.order.subtotal);
  }
}

TEST_F(OrderCreation, LinesKeepTheirOptionsAndComeBackInRequestOrder) {
  const auto soup = dish(3, std::nullopt, "disponible", "Soupe");
  const auto bread = dish(1, std::nullopt, "menu_du_jour", "Pain");
  const auto fish = dish(12, std::nullopt, "bientot_disponible", "Poisson");
  // The names are not in alphabetical order and the statuses differ, so neither can pass for
  // request order.
  auto r = request(std::nullopt, {line(soup, 1, {{"Croutons", 500}, {"Sans sel", 0}}), line(bread, 2), line(fish, 1)});
  r.items[1].notes = "chaud";
  const auto order = create(r);
  ASSERT_EQ(order.items.size(), 3u);
  EXPECT_EQ(order.items[0].name_snapshot, "Soupe");
  EXPECT_EQ(order.items[0].options_json,
            R"([{"name":"Croutons","price_delta":500.0},{"name":"Sans sel","price_delta":0.0}])");
  EXPECT_EQ(order.items[1].name_snapshot, "Pain");
  EXPECT_EQ(order.items[1].options_json, "[]");
  EXPECT_EQ(order.items[1].notes, "chaud");
  EXPECT_EQ(order.items[2].name_snapshot, "Poisson");
  for (const auto& item : order.items) {
    EXPECT_EQ(item.status, "pending");
    // All lines share one creation time, so their order cannot come from the time alone.
    EXPECT_EQ(item.created_at, order.order.created_at);
  }
  // The soup is 3 + 500, the two breads 2 and the fish 12, which makes 517.
  EXPECT_EQ(order.order.subtotal, 503 + 2 + 12);
  EXPECT_EQ(order.order.status, "draft");
  EXPECT_EQ(order.order.order_type, "dine_in");
  EXPECT_EQ(order.order.order_channel, "sur_place");
  EXPECT_EQ(order.order.created_at, "2026-03-01T12:00:00+00:00");
  EXPECT_EQ(order.order.updated_at, order.order.created_at);
}

TEST_F(OrderCreation, OptionsTheDishOffersArePricedByTheMenu) {
  const auto d = dish(10);
  // Two rows are named Sauce, and the one with the lower sort_order wins, at 2. The lowercase
  // sauce sorts before both and must not match, so names are compared with their case.
  for (const auto& [name, delta, order] : std::vector<std::tuple<std::string, double, int>>{
           {"Sauce", 3, 2}, {"Sauce", 2, 1}, {"sauce", 9, 0}, {"Frites", 1.5, 0}}) {
    sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) VALUES (?, ?, ?, "
        "'sauce', ?, ?)",
        new_id(), d, name, delta, order);
  }
  // The deltas sent, -100 and 0, must be ignored in favour of the menu's 2 and 1.5.
  auto r = request(std::nullopt, {line(d, 2, {{"Sauce", -100}, {"Frites", 0}})});
  r.source = "client_qr";
  const auto guest = create(r);
  EXPECT_EQ(guest.items[0].options_json, R"([{"name":"Sauce","price_delta":2.0},{"name":"Frites","price_delta":1.5}])");
  EXPECT_EQ(guest.order.subtotal, 2 * (10 + 2 + 1.5));
  // Staff too, for the options the dish offers.
  r.source = "serveur";
  const auto staff = create(r);
  EXPECT_EQ(staff.items[0].options_json, guest.items[0].options_json);
  EXPECT_EQ(staff.order.subtotal, guest.order.subtotal);
}

// Stock may go below zero and does not hold up an order: 0.5 less 3 x 0.25 leaves -0.25.
TEST_F(OrderCreation, RecipesLeaveStockWithOneMovementEach) {
  const auto d = dish(10);
  const auto flour = stock_item(0.5);
  const auto salt = stock_item(10);
  recipe(d, flour, 0.25);
  recipe(d, salt, 1);
  create(request(std::nullopt, {line(d, 3)}));
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", flour), "-0.25");
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", salt), "7.0");
  // One movement per ingredient covers the whole line, with a positive quantity; the type sortie
  // gives the direction.
  EXPECT_EQ(text("SELECT group_concat(quantity, ' ') FROM (SELECT quantity FROM stock_movements ORDER BY quantity)"),
            "0.75 3.0");
  EXPECT_EQ(text("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sortie' AND reason = 'Vente "
                 "automatique (recette)' AND created_by_user_id IS NULL AND created_at = '2026-03-01T12:00:00+00:00'"),
            "2");
}

TEST_F(OrderCreation, AnOrderIsAnnouncedAfterItsCommitAndMarksItsTable) {
  // The order takes both portions, so the stock events follow the order and table events.
  const auto d = dish(10, 2);
  const auto tbl = table("a_nettoyer");
  const auto opened = table("reservee");
  sql("UPDATE restaurant_tables SET opened_at = 'earlier' WHERE id = ?", opened);
  const auto waiter = new_id();
  sql("INSERT INTO users (id, name, role, created_at) VALUES (?, 'W', 'serveur', 't0')", waiter);

  // Called directly in order to pass the waiter's id, which must end up as the order's server and
  // in the log.
  const auto order = create_order(env, request(tbl, {line(d, 2)}), waiter);
  const auto events = take_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, "order.created");
  EXPECT_EQ(events[0].table_id, tbl);
  // The announcement carries the same order as the one returned to the caller.
  EXPECT_EQ(events[0].data, to_value(order));
  EXPECT_EQ(events[1].event, "table.updated");
  EXPECT_EQ(events[1].data, (json{{"table_id", tbl}, {"status", "commande_en_cours"}}));
  EXPECT_EQ(events[2].event, "menu.item.out_of_stock");
  // Running out of a dish concerns no table, so the event has none.
  EXPECT_FALSE(events[2].table_id);
  EXPECT_EQ(events[2].data, (json{{"menu_item_id", d}}));
  EXPECT_EQ(events[3].event, "kitchen.alert");
  EXPECT_EQ(events[3].data, (json{{"menu_item_id", d}, {"message", "Plat en rupture de stock"}}));
  EXPECT_EQ(order.order.server_id, waiter);
  EXPECT_EQ(text("SELECT status || ' ' || opened_at FROM restaurant_tables WHERE id = ?", tbl),
            "commande_en_cours 2026-03-01T12:00:00+00:00");
  EXPECT_EQ(text("SELECT user_id || ' ' || action || ' ' || module || ' ' || detail FROM activity_log"),
            waiter + " order.created orders CMD-000001");

  // A table with nothing on it yet, and one already opened.
  create(request(opened, {}));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.created", "table.updated"}));
  EXPECT_EQ(text("SELECT status || ' ' || opened_at FROM restaurant_tables WHERE id = ?", opened),
            "commande_en_cours earlier");
  // A counter order touches no table.
  const auto before = text("SELECT group_concat(status || opened_at) FROM restaurant_tables");
  create(request(std::nullopt, {line(dish(4), 1)}));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.created"}));
  EXPECT_EQ(text("SELECT group_concat(status || opened_at) FROM restaurant_tables"), before);
}

TEST_F(OrderCreation, AReplayedKeyAnswersTheFirstOrder) {
  const auto d = dish(10, 10);
  const auto first = create(request(std::nullopt, {line(d, 1)}, "k-1"));
  take_events();
  // The second request asks for 4 portions instead of 1, and the key alone decides: the first
  // order comes back, nothing is written and 9 portions remain.
  const auto again = create(request(std::nullopt, {line(d, 4)}, "k-1"));
  EXPECT_EQ(again.order.id, first.order.id);
  EXPECT_EQ(again.order.order_number, first.order.order_number);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("activity_log"), 1);
  EXPECT_EQ(dish_column(d, "quantity_available"), "9");
  // A key of blanks is a key; an empty one is none.
  create(request(std::nullopt, {line(d, 1)}, " "));
  create(request(std::nullopt, {line(d, 1)}, ""));
  // Two orders with an empty key are both made and stored with NULL, so they do not collide.
  create(request(std::nullopt, {line(d, 1)}, ""));
  EXPECT_EQ(text("SELECT group_concat(COALESCE(idempotency_key, 'NULL'), '|') FROM orders ORDER BY order_number"),
            "k-1| |NULL|NULL");
}

TEST_F(OrderCreation, AStepCommitsWithTheOrderOrUndoesItAll) {
  const auto d = dish(10, 5);
  std::optional<NewOrder> seen;
  // The step gets the open write and the new order, so its row commits or rolls back with the
  // order. What it returns runs later and publishes its event.
  const auto order = create(request(std::nullopt, {line(d, 2)}), [&](db::Write& w, const NewOrder& o) {
    seen.emplace(o);
    db::exec(w.db(), "INSERT INTO takeaway_orders (id, order_id, created_at) VALUES ('t', ?, 'now')", o.id);
    // The id is captured by value because the announcement runs after the step has returned.
    return StepAnnouncement([id = o.id](events::Announcer& announce) {
      announce.publish(events::Event::make("takeaway.order.created", {{"order_id", id}}));
    });
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->id, order.order.id);
  EXPECT_EQ(seen->order_number, "CMD-000001");
  EXPECT_EQ(seen->total, 20);
  EXPECT_EQ(text("SELECT order_id FROM takeaway_orders"), order.order.id);
  // The step's row is heard of after the order it came with.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.created", "takeaway.order.created"}));

  const auto before = footprint();
  int calls = 0;
  try {
    // The lambda only throws, so its return type must be written out; it would otherwise be
    // deduced as void.
    create(request(std::nullopt, {line(d, 1)}), [&](db::Write&, const NewOrder&) -> StepAnnouncement {
      ++calls;
      throw api::ApiError::with_code(409, "deja_pris", "deja pris");
    });
    ADD_FAILURE() << "created";
  } catch (const api::ApiError& e) {
    // The step's own error reaches the caller with its status, code and message unchanged.
    EXPECT_EQ(e.status, 409);
    EXPECT_EQ(e.code, "deja_pris");
    EXPECT_EQ(e.message, "deja pris");
  }
  // An error of this kind is not retried, unlike the busy database in the next test.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(footprint(), before);
  EXPECT_TRUE(take_events().empty());
}

// The first attempt fails after everything was announced on it: nothing of it is heard.
TEST_F(OrderCreation, AnAttemptTriedAgainIsAnnouncedFromTheOneThatCommits) {
  const auto d = dish(10, 5);
  int attempts = 0;
  const auto order = create(request(std::nullopt, {line(d, 2)}), [&](db::Write&, const NewOrder& o) {
    // The attempt number is taken when the step runs, so each announcement knows the attempt it
    // belongs to.
    return StepAnnouncement([id = o.id, attempt = ++attempts](events::Announcer& announce) {
      announce.publish(events::Event::make("takeaway.order.created", {{"order_id", id}, {"attempt", attempt}}));
      // Thrown after the event was published, so that event must be thrown away with the attempt
      // while the order is tried again.
      if (attempt == 1) throw db::DbError::from_engine(SQLITE_BUSY, "occupee");
    });
  });
  EXPECT_EQ(attempts, 2);
  // The failed attempt gave its number back, so the retry takes 000001 again.
  EXPECT_EQ(order.order.order_number, "CMD-000001");
  EXPECT_EQ(count("orders"), 1);
  const auto events = take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "order.created");
  EXPECT_EQ(events[1].event, "takeaway.order.created");
  EXPECT_EQ(events[1].data, (json{{"order_id", order.order.id}, {"attempt", 2}}));
}

TEST_F(OrderCreation, AMenuChangedWhileTheOrderWaitsDecidesItsLines) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> portions;
    const char* change;  // of the dish, its id bound
    std::string source;
    std::int64_t quantity;
    std::string refusal;
    const char* stored;  // of the dish, its id bound
    std::string value;
  };
  // Each outcome differs from the one the old menu would give. Portions raised from 1 to 5 let an
  // order for 2 through and leave 3. The repriced option gives 10 + 3 = 13, and the changed recipe
  // takes 2 x 1 from 100, where 0.25 would have left 99.5.
  const std::vector<Case> cases = {
      {"a price raised", std::nullopt, "UPDATE menu_items SET price = 20 WHERE id = ?", "serveur", 2, "",
       "SELECT price_snapshot FROM order_items WHERE menu_item_id = ?", "20.0"},
      {"a special price for the day", std::nullopt,
       "INSERT INTO daily_menu (id, menu_item_id, menu_date, special_price, active) "
       "VALUES (lower(hex(randomblob(16))), ?, '2026-03-01', 7, 1)",
       "serveur", 2, "", "SELECT price_snapshot FROM order_items WHERE menu_item_id = ?", "7.0"},
      {"portions taken", 5, "UPDATE menu_items SET quantity_available = 1 WHERE id = ?", "serveur", 2,
       "quantite insuffisante en stock", "SELECT quantity_available FROM menu_items WHERE id = ?", "1"},
      {"portions given back", 1, "UPDATE menu_items SET quantity_available = 5 WHERE id = ?", "serveur", 2, "",
       "SELECT quantity_available FROM menu_items WHERE id = ?", "3"},
      {"hidden", std::nullopt, "UPDATE menu_items SET status = 'cache' WHERE id = ?", "serveur", 1, "plat indisponible",
       "SELECT COUNT(*) FROM order_items WHERE menu_item_id = ?", "0"},
      {"a guest's option withdrawn", std::nullopt, "DELETE FROM menu_item_options WHERE menu_item_id = ?", "client_qr",
       1, "option introuvable: Sauce", "SELECT COUNT(*) FROM order_items WHERE menu_item_id = ?", "0"},
      {"an option repriced", std::nullopt, "UPDATE menu_item_options SET price_delta = 3 WHERE menu_item_id = ?",
       "serveur", 1, "",
       "SELECT subtotal FROM orders WHERE id = (SELECT order_id FROM order_items WHERE menu_item_id = ?)", "13.0"},
      {"a recipe changed", std::nullopt, "UPDATE recipe_items SET quantity_per_unit = 1 WHERE menu_item_id = ?",
       "serveur", 2, "",
       "SELECT quantity FROM stock_items WHERE id = (SELECT stock_item_id FROM recipe_items WHERE menu_item_id = ?)",
       "98.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = dish(10, c.portions);
    // Each dish gets an option and a recipe, whatever the case, so that every change finds a row
    // to alter.
    sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta) VALUES (?, ?, 'Sauce', "
        "'sauce', 1.5)",
        new_id(), d);
    recipe(d, stock_item(100), 0.25);
    auto r = request(std::nullopt, {line(d, c.quantity, {{"Sauce", 0}})});
    r.source = c.source;
    // The order is passed as a callback so that the change can be made while it waits.
    EXPECT_EQ(beside_change([&] { return refusal(r); }, c.change, d), c.refusal);
    EXPECT_EQ(text(c.stored, d), c.value);
    const auto names = event_names();
    EXPECT_EQ(names.empty(), !c.refusal.empty());
  }
}

TEST_F(OrderCreation, AConstraintRefusalIsReportedAtOnce) {
  const auto d = dish(10, 5);
  // An unknown table comes back as a database error, which the API answers with 500.
  auto r = request("no-such-table", {line(d, 1)});
  try {
    create(r);
    ADD_FAILURE() << "created";
  } catch (const OrderError& e) {
    EXPECT_EQ(e.kind(), OrderError::Kind::Db);
    EXPECT_EQ(api::from_order_error(e).status, 500);
  }
  r.table_id.reset();
  // With the table gone, the channel is what gets refused. The text is left open: any text means a
  // refusal, since a success would give an empty one.
  r.order_channel = "sms";
  EXPECT_NE(refusal(r), "");
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(dish_column(d, "quantity_available"), "5");
}

// Runs `fn(i)` on `n` threads released together; the results in thread order.
template <class Fn>
auto at_once(int n, Fn fn) {
  // No thread goes on before all have arrived, so the count must equal the number of threads
  // started below, or they wait forever.
  std::latch start(n);
  std::vector<std::future<decltype(fn(0))>> runs;
  for (int i = 0; i < n; ++i) {
    // The async policy is needed: a deferred call would run inside get and wait at the latch for
    // others not yet started. The index is copied because the loop changes it.
    runs.push_back(std::async(std::launch::async, [&, i] {
      start.arrive_and_wait();
      return fn(i);
    }));
  }
  std::vector<decltype(fn(0))> results;
  // get rethrows what a thread threw. The futures are destroyed before the latch and wait for
  // their threads, so none outlives it.
  for (auto& run : runs) results.push_back(run.get());
  return results;
}

TEST_F(OrderCreation, FiftySubmissionsOfOneKeyMakeOneOrder) {
  const auto d = dish(10, 100);
  // All 50 calls must succeed with the same id: a thread that loses the race gets the winner's
  // order instead of an error.
  const auto ids = at_once(50, [&](int) { return create(request(std::nullopt, {line(d, 1)}, "same")).order.id; });
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(count("orders"), 1);
  // One portion is gone from 100, so no losing call took stock.
  EXPECT_EQ(dish_column(d, "quantity_available"), "99");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.created"}));
}

TEST_F(OrderCreation, TwentyOrdersAtOnceTakeConsecutiveNumbers) {
  const auto d = dish(10);
  const auto numbers = at_once(20, [&](int) { return create(request(std::nullopt, {line(d, 1)})).order.order_number; });
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  std::set<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.insert(fmt::format("CMD-{:06}", i));
  // Comparing with the full set from 1 to 20 rules out both gaps and repeats; which thread got
  // which number is left open.
  EXPECT_EQ(distinct, expected);
  EXPECT_EQ(text("SELECT value FROM app_settings WHERE key = 'order_seq'"), "20");
}

TEST_F(OrderCreation, TenOrdersRacingForFivePortionsLeaveExactlyFive) {
  const auto d = dish(10, 5);
  // refusal turns the expected errors into text, so the five losing threads return normally.
  const auto refusals = at_once(10, [&](int) { return refusal(request(std::nullopt, {line(d, 1)})); });
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), ""), 5);
  // The fifth order sets the dish to en_rupture, so the late ones fail on its status, not on the
  // quantity.
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), "plat indisponible"), 5);
  EXPECT_EQ(count("orders"), 5);
  EXPECT_EQ(dish_column(d, "quantity_available || status"), "0en_rupture");
}

}  // namespace
}  // namespace zel::orders
