/*
 * Sends orders through their status moves over HTTP and checks the reply, the stored rows and the
 * announced events together. A test places an order, puts it straight into the starting status
 * through order_in, then makes the request it is about, so no test depends on the earlier moves
 * working. The history checks rely on neither placing nor set_status leaving a history row.
 * Refusals are compared by their whole body and must leave the status as it was.
 */
#include <gtest/gtest.h>

#include <thread>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

const std::vector<std::string> kStatuses = {
    "draft", "sent", "kitchen_accepted", "preparing", "ready", "served", "bill_requested", "paid", "cancelled"};

class OrderMoves : public test::OrderApiTest {
 public:
  // Without a table the order is a counter order. Wrapping t1 in std::optional gives both arms of
  // the conditional one type.
  std::string order_in(const std::string& status, bool counter = false) {
    const auto id = place(counter ? std::nullopt : std::optional(t1), json::array({line(plate, 1)}))["id"];
    set_status(id, status);
    return id;
  }
  test::HttpResponse cancel(const std::string& id, const std::string& reason, const test::HeaderList& headers) {
    return call("POST", "/api/orders/" + id + "/cancel", {{"reason", reason}}, headers);
  }

  // A session of a new account of that role whose "orders.cancel" is overridden.
  test::HeaderList with_override(const std::string& role, bool allowed) {
    // The override hangs on a user made here, so other accounts of the same role keep their usual
    // right.
    const auto user = test::add_staff(state(), {.name = "override", .role = role});
    test::run_sql(
        state(),
        "INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, 'orders.cancel', ?)",
        new_id(), user, allowed);
    return test::bearer(test::token_for(state(), user));
  }

  // GoogleTest builds a new fixture object per test, so each test gets its own dish and guest
  // session. These initializers run in the constructor, before SetUp, and need the base class
  // ready by then.
  std::string plate = dish(2500);
  test::HeaderList guest = guest_at(t1);
};

// Crosses three moves with nine statuses: 27 orders, of which three move. One role makes them all,
// so the outcome turns on the status alone.
TEST_F(OrderMoves, EachMoveFromItsOneStatusOnly) {
  struct Move {
    std::string path;
    std::string from;
    std::string to;
  };
  const std::vector<Move> moves = {
      {"send", "draft", "sent"}, {"serve", "ready", "served"}, {"request-bill", "served", "bill_requested"}};
  for (const auto& move : moves) {
    for (const auto& status : kStatuses) {
      SCOPED_TRACE(move.path + " from " + status);
      const auto id = order_in(status);
      const auto r = post("/api/orders/" + id + "/" + move.path, as("livreur"));
      if (status == move.from) {
        EXPECT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.json()["status"], move.to);
      } else {
        // A move to the status the order already has is refused too: send on a sent order answers
        // "sent -> sent".
        EXPECT_EQ(r.body, json({{"error", "transition invalide: " + status + " -> " + move.to}}).dump());
        EXPECT_EQ(order_column(id, "status"), status);
      }
    }
  }
  const auto bogus = order_in("draft");
  // A stored status outside kStatuses gets its own error, which names the value found in the row.
  unchecked_sql("UPDATE orders SET status = 'bogus' WHERE id = ?", bogus);
  EXPECT_EQ(post("/api/orders/" + bogus + "/send", as("admin")).body,
            R"({"error":"statut de commande inconnu: bogus"})");
}

TEST_F(OrderMoves, AGuestSendsAndAsksForTheBillWithoutAUser) {
  const auto id = order_in("draft");
  const auto sent = post("/api/orders/" + id + "/send", guest);
  ASSERT_EQ(sent.status, 200u) << sent.body;
  // Taking the events also empties the list, so the later take_names sees just what the bill
  // request announced.
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0]["event"], "order.updated");
  EXPECT_EQ(announced[0]["table_id"], t1.id);
  EXPECT_EQ(announced[0]["data"], sent.json());
  // The user column is NULL for a guest, and COALESCE turns that into a text that can be compared.
  EXPECT_EQ(sql_text("SELECT COALESCE(changed_by_user_id, 'none') FROM order_status_history"), "none");
  EXPECT_EQ(sql_text("SELECT COALESCE(user_id, 'none') FROM activity_log WHERE action = 'order.sent'"), "none");

  set_status(id, "served");
  ASSERT_EQ(post("/api/orders/" + id + "/request-bill", guest).status, 200u);
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"bill.requested", "payment.required", "table.updated"}));
  EXPECT_EQ(table_status(t1), "addition_demandee");
}

TEST_F(OrderMoves, ServingACounterOrderTouchesNoTable) {
  const auto id = order_in("ready", true);
  ASSERT_EQ(post("/api/orders/" + id + "/serve", as("caissier")).status, 200u);
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"order.served"});
}

TEST_F(OrderMoves, OfTwoSendsAtOnceOneMovesTheOrder) {
  const auto id = order_in("draft");
  // Sized before the threads start, so each thread writes its own element by reference without a
  // lock and nothing reallocates.
  std::vector<unsigned> statuses(2);
  // The session is made before the threads: the fixture's sessions are not shared between threads.
  const auto& serveur = as("serveur");
  std::vector<std::thread> senders;
  for (auto& status : statuses) {
    senders.emplace_back(
        [&] { status = server.client().request("POST", "/api/orders/" + id + "/send", "", serveur).status; });
  }
  for (auto& sender : senders) sender.join();
  // Either request may win, so the replies are sorted before the comparison.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<unsigned>{200, 400}));
  // The refused send must leave no history row.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM order_status_history"), 1);
}

TEST_F(OrderMoves, WhoMayCancelAtWhichStatus) {
  const auto serveur = as("serveur");
  const auto granted = with_override("serveur", true);
  // The override to false does not stop a gerant: the case below still expects a cancellation on a
  // served order.
  const auto denied = with_override("gerant", false);
  struct Case {
    const char* caller;
    test::HeaderList headers;
    std::string status;
    std::string reason;
    std::string reply;  // "" for a cancellation
  };
  const std::string forbidden = R"({"error":"action non autorisee pour ce role"})";
  const std::string no_reason = R"({"error":"un motif d'annulation est requis"})";
  // A guest or serveur may cancel until the kitchen accepts; after that the right is needed. The
  // guest's blank reason on a preparing order gets the rights error, which pins rights before
  // reason. Paid and cancelled orders refuse even a gerant or an admin.
  const std::vector<Case> cases = {
      {"guest", guest, "draft", "erreur", ""},
      {"guest", guest, "sent", "erreur", ""},
      {"guest", guest, "kitchen_accepted", "erreur", forbidden},
      {"guest, rights before the reason", guest, "preparing", " ", forbidden},
      {"serveur", serveur, "draft", "erreur", ""},
      {"serveur", serveur, "preparing", "erreur", forbidden},
      {"serveur with the right", granted, "preparing", "erreur", ""},
      {"livreur", as("livreur"), "ready", "erreur", forbidden},
      {"gerant without the right", denied, "served", "erreur", ""},
      {"admin", as("admin"), "bill_requested", "erreur", ""},
      {"gerant", as("gerant"), "paid", "erreur", R"({"error":"transition invalide: paid -> cancelled"})"},
      {"admin", as("admin"), "cancelled", "erreur", R"({"error":"transition invalide: cancelled -> cancelled"})"},
      {"blank reason", serveur, "draft", " \t\n", no_reason},
      {"empty reason", as("admin"), "served", "", no_reason},
  };
  order_in("served");  // keeps the table's party seated, so that the guest's token outlives each cancellation
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.caller) + " on " + c.status);
    const auto id = order_in(c.status);
    const auto r = cancel(id, c.reason, c.headers);
    if (c.reply.empty()) {
      EXPECT_EQ(r.status, 200u) << r.body;
      EXPECT_EQ(order_column(id, "status"), "cancelled");
    } else {
      EXPECT_EQ(r.body, c.reply);
      EXPECT_EQ(order_column(id, "status"), c.status);
    }
  }
}

TEST_F(OrderMoves, TheReasonIsStoredAsSentAndTheEngineDoesTheRest) {
  // Ordering 3 of the 4 portions leaves 1, and the cancellation gives the 3 back.
  const auto counted = dish(1000, 4);
  const auto id = place(t1, json::array({line(counted, 3)}))["id"].get<std::string>();
  const auto r = cancel(id, "  client parti ", guest);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["cancelled_reason"], "  client parti ");
  EXPECT_EQ(r.json()["items"][0]["status"], "cancelled");
  EXPECT_EQ(dish_column(counted, "quantity_available"), "4");
  // The bar after the reason makes its trailing blank visible in the comparison.
  EXPECT_EQ(sql_text("SELECT reason || '|' || COALESCE(changed_by_user_id, 'none') FROM "
                     "order_status_history"),
            "  client parti |none");
  // This was the table's one order, so cancelling it also sends the table to be cleaned.
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"order.cancelled", "table.updated", "table.to_clean"}));
}

}  // namespace
}  // namespace zel
