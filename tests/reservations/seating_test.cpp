/*
 * Seats a party by posting to create-order and checks every trace this leaves: the order, the
 * deposit payment, the reservation row, its history, the table status and the events. Refused
 * requests must leave none of these, whether they are turned down by a rule or by a database
 * constraint halfway through. The accepted cases vary the deposit and the former table status, and
 * the last test sends several seatings of one party together.
 */
#include <gtest/gtest.h>

#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// The same text answers each status other than arrivee, assise included, so a party that is
// already seated gets it too.
constexpr const char* kNotArrived =
    R"({"error":"la reservation doit etre au statut 'arrivee' pour creer la commande"})";

class ReservationSeating : public Reservations {
 protected:
  HttpResponse seat(const std::string& id, const HeaderList& headers) {
    return client.request("POST", "/api/reservations/" + id + "/create-order", "", headers);
  }
  std::string table_status(const std::string& t) {
    return sql_text("SELECT status FROM restaurant_tables WHERE id = ?", t);
  }
};

// Each refused booking carries a paid deposit of 5, so a payment recorded before the status or the
// table is checked would show in the counts. Seven of them share one table and slot, which is
// possible only because book() inserts rows without going through the assignment rule.
TEST_F(ReservationSeating, OnlyAnArrivedPartyWithATableIsSeated) {
  const auto t = table();
  struct Case {
    std::string name;
    std::string id;
    unsigned status;
    std::string reply;
  };
  std::vector<Case> cases;
  for (const std::string status : {"en_attente", "confirmee", "reportee", "assise", "terminee", "annulee", "no_show"}) {
    // The row is inserted while the list is being built, so all bookings exist before the first
    // request is sent.
    cases.push_back(
        {status, book({.status = status, .table_id = t, .deposit_amount = 5, .deposit_paid = 1}), 400, kNotArrived});
  }
  cases.push_back({"arrived without a table", book({.status = "arrivee", .deposit_amount = 5, .deposit_paid = 1}), 400,
                   R"({"error":"assignez une table avant de creer la commande"})"});
  cases.push_back({"unknown", "nowhere", 404, R"({"error":"reservation introuvable"})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = seat(c.id, admin.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // Counted once after the loop: a row left by any one of the nine refusals fails the test.
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(count("payments"), 0);
  EXPECT_EQ(count("reservation_status_history"), 0);
  EXPECT_EQ(table_status(t), "libre");
  EXPECT_TRUE(events.take().empty());
}

// The order is the same in all cases; only the payment depends on the deposit.
TEST_F(ReservationSeating, TheOrderOpensAndAHeldDepositPaysIntoIt) {
  struct Case {
    std::string name;
    std::string table_was;
    std::optional<std::string> notes;
    int paid;
    double amount;
    std::optional<std::string> method;
    int refunded;
    std::optional<std::string> payment_method;  // none: no payment
  };
  // A payment is expected only when the deposit is marked paid, has not been refunded and is above
  // zero. The first case has paid 1, refunded 0 and amount 20000, so one payment of 20000.0
  // follows, with especes standing in for the missing method. An amount of 0 or -100 gives none,
  // and neither does a deposit of 10000 that was handed back.
  const std::vector<Case> cases = {
      {"paid, no method", "libre", "anniversaire", 1, 20000, {}, 0, "especes"},
      {"paid by card", "occupee", {}, 1, 15000, "carte", 0, "carte"},
      {"paid, amount 0", "a_nettoyer", {}, 1, 0, "carte", 0, {}},
      {"paid, negative amount", "libre", {}, 1, -100, {}, 0, {}},
      {"not paid", "libre", {}, 0, 15000, "carte", 0, {}},
      {"paid and handed back", "libre", {}, 1, 10000, "especes", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = table();
    // The table starts free, occupied or waiting to be cleaned, and must end as commande_en_cours
    // each time: its former status does not prevent seating.
    sql("UPDATE restaurant_tables SET status = ? WHERE id = ?", c.table_was, t);
    const auto id = book({.status = "arrivee",
                          .table_id = t,
                          .notes = c.notes,
                          .deposit_amount = c.amount,
                          .deposit_paid = c.paid,
                          .deposit_method = c.method,
                          .deposit_refunded = c.refunded});
    // Empties the log, so the names compared below come from this seating and not from an earlier
    // case.
    events.take();
    const auto r = seat(id, chef_service.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto reply = r.json();
    ASSERT_EQ(reply.size(), 1u);
    const auto& order = reply["order"];
    const auto order_id = order["id"].get<std::string>();
    EXPECT_EQ(order["status"], "draft");
    EXPECT_EQ(order["items"], json::array());
    EXPECT_EQ(order["total"], 0.0);
    EXPECT_EQ(order["source"], "caisse");
    EXPECT_EQ(order["order_type"], "dine_in");
    EXPECT_EQ(order["order_channel"], "sur_place");
    EXPECT_EQ(order["table_id"], t);
    EXPECT_EQ(order["server_id"], chef_service.id);
    // A default json() is null, so a booking without notes must give a null field and not an empty
    // text.
    EXPECT_EQ(order["notes_client"], c.notes ? json(*c.notes) : json());

    // In SQL, joining with NULL gives NULL, so a missing order_id would spoil the whole text and
    // fail the comparison.
    EXPECT_EQ(column_of(id, "status || '|' || order_id || '|' || updated_at"),
              "assise|" + order_id + "|2026-03-14T10:00:00+00:00");
    EXPECT_EQ(sql_text("SELECT from_status || '>' || to_status || '>' || changed_by_user_id FROM "
                       "reservation_status_history WHERE reservation_id = ?",
                       id),
              "arrivee>assise>" + chef_service.id);
    EXPECT_EQ(table_status(t), "commande_en_cours");
    // The list is compared whole and in order: the order is announced before the table, and
    // nothing else is published.
    EXPECT_EQ(events.take_names(), (std::vector<std::string>{"order.created", "table.updated"}));

    const auto payments = "payments WHERE order_id = ?";
    if (!c.payment_method) {
      EXPECT_EQ(count(payments, order_id), 0);
      continue;
    }
    EXPECT_EQ(count(payments, order_id), 1);
    // COALESCE keeps the two columns that should be NULL from turning the whole text into NULL;
    // together they give the closing NULLNULL. SQLite writes a real number with its decimal, hence
    // the ".0" added to the integer amount: 15000 becomes 15000.0.
    EXPECT_EQ(
        sql_text("SELECT method || '|' || amount || '|' || discount || '|' || status || '|' || created_by_user_id "
                 "|| '|' || created_at || '|' || COALESCE(received_amount, 'NULL') || COALESCE(idempotency_key, "
                 "'NULL') FROM payments WHERE order_id = ?",
                 order_id),
        *c.payment_method + "|" + std::to_string(static_cast<int>(c.amount)) + ".0|0.0|valide|" + chef_service.id +
            "|2026-03-14T10:00:00+00:00|NULLNULL");
  }
}

// A missing method is replaced by especes, but a stored one is passed on as it is, and this one
// breaks a CHECK constraint. By then the seating has been accepted, so the test shows that order,
// payment, activity log, history, reservation and table all stand or fall together.
TEST_F(ReservationSeating, ADepositMethodThePaymentsRefuseLeavesNothing) {
  const auto t = table();
  const auto id =
      book({.status = "arrivee", .table_id = t, .deposit_amount = 5000, .deposit_paid = 1, .deposit_method = ""});
  const auto r = seat(id, admin.headers);
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.json()["error"].get<std::string>().find("CHECK constraint failed"), std::string::npos) << r.body;
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(count("payments"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_EQ(history_of(id), 0);
  EXPECT_EQ(column_of(id, "status || COALESCE(order_id, 'none')"), "arriveenone");
  EXPECT_EQ(table_status(t), "libre");
  EXPECT_TRUE(events.take().empty());
  // Once the method is mended, the same party is seated.
  sql("UPDATE reservations SET deposit_method = 'virement' WHERE id = ?", id);
  // The retry works only because the failed attempt left the reservation at arrivee; had the
  // status moved to assise, this would be a 400.
  ASSERT_EQ(seat(id, admin.headers).status, 200u);
  EXPECT_EQ(sql_text("SELECT method FROM payments"), "virement");
}

// The status check and the move to assise must act as one step. If two requests could both read
// arrivee, there would be two orders and the deposit of 8000 would be paid in twice. The five that
// lose find assise and get the ordinary refusal.
TEST_F(ReservationSeating, OfSeatingsAtOnceOneOpensTheOrder) {
  const auto t = table();
  const auto id = book({.status = "arrivee", .table_id = t, .deposit_amount = 8000, .deposit_paid = 1});
  const auto replies = at_once(6, [&](HttpClient& own, int) {
    return own.request("POST", "/api/reservations/" + id + "/create-order", "", admin.headers);
  });
  EXPECT_EQ(count_status(replies, 200), 1);
  for (const auto& r : replies) {
    if (r.status == 200) continue;
    EXPECT_EQ(r.body, kNotArrived);
  }
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("payments"), 1);
  EXPECT_EQ(history_of(id), 1);
  // The reservation must point to the one order that exists, not to one from a losing request.
  EXPECT_EQ(column_of(id, "order_id"), sql_text("SELECT id FROM orders"));
}

}  // namespace
}  // namespace zel::test
