/*
 * Takes deliveries through their steps: assign, out, delivered, failed and cancelled. A step can
 * touch the order, the ticket, the driver's status, the ticket's history and the events, so the
 * tests check that these move together, or that none of them moves when the step is refused.
 * Starting states are often set with assigned(), set_order_status() or set_ticket() instead of
 * being reached through the API. The last two tests send steps at the same time, to check that one
 * mark-out wins and that a reassignment shuts out the former driver.
 */
#include <gtest/gtest.h>

#include "delivery/orders/fixture.hpp"
#include "support/together.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Steps are addressed by order id, and the helpers find the ticket and its history from that same
// id.
class DeliveryDispatch : public DeliveryDesk {
 protected:
  // Empty headers mean the gerant's, so this helper cannot send a request without a token.
  HttpResponse act(const std::string& order_id, const std::string& step, const json& body = json::object(),
                   const HeaderList& headers = {}) {
    return send("POST", "/api/delivery/orders/" + order_id + "/" + step, body,
                headers.empty() ? gerant.headers : headers);
  }
  // The ticket's status history, oldest first: "from>to>reason".
  std::vector<std::string> history(const std::string& order_id) {
    auto connection = server.state().pool->acquire();
    // Declared after the connection, the statement is destroyed before it, as a statement must not
    // outlive its database. Rows are ordered by rowid, the order of insertion, because several
    // steps can share one timestamp while the clock stands still.
    SQLite::Statement statement(connection.db(),
                                "SELECT h.from_status || '>' || h.to_status || '>' || COALESCE(h.reason, '') "
                                "FROM delivery_status_history h JOIN delivery_orders d ON d.id = h.delivery_order_id "
                                "WHERE d.order_id = ? ORDER BY h.rowid");
    statement.bind(1, order_id);
    std::vector<std::string> out;
    while (statement.executeStep()) out.push_back(statement.getColumn(0).getString());
    return out;
  }
  std::string driver_status(const std::string& id) { return column("delivery_drivers", "status", "id = ?", id); }
  std::string driver_updated(const std::string& id) { return column("delivery_drivers", "updated_at", "id = ?", id); }
  // The ticket, order and history as they stand, for checking that a refusal changed nothing.
  std::string state_of(const std::string& order_id) {
    // The history enters by its length, so one extra row is enough to make two states differ.
    return ticket(order_id, "delivery_status || '|' || COALESCE(driver_id, '') || '|' || updated_at") + "|" +
           order_status(order_id) + "|" + std::to_string(history(order_id).size());
  }
};

TEST_F(DeliveryDispatch, RefusalsComeInTheirOrderAndChangeNothing) {
  const auto rado = driver();
  // A fresh delivery with no driver, for the steps that need one.
  const auto waiting = delivery();
  const auto preparing = assigned(rado, "preparing");
  const auto paid = assigned(rado, "paid");
  // An order that exists but has no ticket, so the steps must answer as they do for an unknown
  // delivery.
  const auto dine_in = new_id();
  sql("INSERT INTO orders (id, order_number, source, status, created_at, updated_at) VALUES (?, 'CMD-X', 'caisse', "
      "'ready', 't0', 't0')",
      dine_in);
  struct Case {
    std::string name;
    std::string order_id;
    std::string step;
    json body;
    unsigned status;
    std::string error;
  };
  // A blank reason is refused before the delivery is looked up, hence 400 and not 404 for
  // "nowhere". The ticket's own id is not accepted in the path. The transition messages name order
  // states, because each step asks for a move of the order: out asks for served, delivered for
  // bill_requested and cancel for cancelled.
  const std::vector<Case> cases = {
      {"blank reason before the unknown delivery",
       "nowhere",
       "mark-failed",
       {{"reason", " \u00a0"}},
       400,
       "une raison est requise en cas d'echec"},
      {"unknown delivery", "nowhere", "mark-out", json::object(), 404, "livraison introuvable"},
      {"an order without ticket", dine_in, "mark-delivered", json::object(), 404, "livraison introuvable"},
      {"the ticket's own id", ticket(waiting, "id"), "cancel", {{"reason", "x"}}, 404, "livraison introuvable"},
      {"out without a driver", waiting, "mark-out", json::object(), 400,
       "assignez un livreur avant de marquer la sortie"},
      {"out while preparing", preparing, "mark-out", json::object(), 400, "transition invalide: preparing -> served"},
      {"delivered before out", preparing, "mark-delivered", json::object(), 400,
       "transition invalide: preparing -> bill_requested"},
      {"cancel with a blank reason",
       preparing,
       "cancel",
       {{"reason", "  "}},
       400,
       "une raison est requise pour annuler"},
      {"cancel a paid order",
       paid,
       "cancel",
       {{"reason", "client parti"}},
       400,
       "transition invalide: paid -> cancelled"},
      {"unknown driver", waiting, "assign-driver", {{"driver_id", "nobody"}}, 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken again for each case because the cases act on different orders.
    const auto before = state_of(c.order_id);
    const auto reply = act(c.order_id, c.step, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(reply.body, json({{"error", c.error}}).dump());
    }
    EXPECT_EQ(state_of(c.order_id), before);
  }
  // Two of the orders above carry this driver, so a refused step that still touched him would show
  // here.
  EXPECT_EQ(driver_status(rado), "disponible");
  // The two names allowed are those announced when the deliveries were set up. Anything else would
  // come from a refused step.
  for (const auto& name : event_names())
    EXPECT_TRUE(name == "order.created" || name == "delivery.order.created") << name;
}

TEST_F(DeliveryDispatch, AssignmentOpensTheTicketToItsDriverAndLeavesDriversAlone) {
  // Both unavailable and, after the update below, inactive, yet he can still be assigned.
  const auto first = driver({}, "indisponible");
  const auto second = driver();
  sql("UPDATE delivery_drivers SET active = 0 WHERE id = ?", first);
  const auto id = delivery();
  take_events();
  // Moves the clock from 10:00:00 to 10:00:05, the time expected on the ticket.
  clock->advance(std::chrono::seconds(5));
  const auto reply = act(id, "assign-driver", {{"driver_id", first}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["delivery_status"], "assignee");
  EXPECT_EQ(reply.json()["driver_id"], first);
  EXPECT_EQ(reply.json()["updated_at"], "2026-03-14T10:00:05+00:00");
  // Assigning again replaces the driver and adds an "assignee>assignee" row, so the history
  // records the change although the status is the same.
  ASSERT_EQ(act(id, "assign-driver", {{"driver_id", second}}).status, 200u);
  EXPECT_EQ(ticket(id, "driver_id"), second);
  EXPECT_EQ(history(id),
            (std::vector<std::string>{">en_attente_livreur>", "en_attente_livreur>assignee>", "assignee>assignee>"}));
  EXPECT_EQ(driver_status(first) + driver_status(second), "indisponibledisponible");
  // The value "t0" is the mark the driver record was stored with, so his row was not written at
  // all.
  EXPECT_EQ(driver_updated(first), "t0");
  EXPECT_EQ(order_status(id), "draft");
  const auto events = take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event, "delivery.order.assigned");
  EXPECT_EQ(events[1].data.dump(), json({{"driver_id", second}, {"order_id", id}}).dump());
}

TEST_F(DeliveryDispatch, AClosedTicketIsNeverAssignedAgain) {
  const auto rado = driver();
  // These are the three closing states. The ticket is put there directly, while its order keeps
  // the state it had at creation.
  for (const auto* closed : {"livree", "echec", "annulee"}) {
    SCOPED_TRACE(closed);
    const auto id = delivery();
    set_ticket(id, std::string("delivery_status = '") + closed + "'");
    const auto before = state_of(id);
    const auto reply = act(id, "assign-driver", {{"driver_id", rado}});
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, R"({"error":"cette livraison est deja cloturee"})");
    EXPECT_EQ(state_of(id), before);
  }
}

TEST_F(DeliveryDispatch, TheOrdinaryRoadMovesOrderTicketAndDriverTogether) {
  const auto livreur = staff_member("livreur");
  // The record is linked to the livreur's login, which is what lets him carry out the steps below
  // with his own headers.
  const auto rado = driver(livreur.id);
  const auto id = delivery();
  ASSERT_EQ(act(id, "assign-driver", {{"driver_id", rado}}).status, 200u);
  // Sets the order to ready directly, so that marking it out can move it to served.
  set_order_status(id, "ready");
  take_events();

  clock->advance(std::chrono::seconds(60));
  const auto out = act(id, "mark-out", json::object(), livreur.headers);
  ASSERT_EQ(out.status, 200u) << out.body;
  EXPECT_EQ(out.json()["delivery_status"], "sortie");
  EXPECT_EQ(order_status(id), "served");
  EXPECT_EQ(driver_status(rado), "en_livraison");
  // The driver and the ticket carry the same timestamp, so one step writes one time to both.
  EXPECT_EQ(driver_updated(rado), ticket(id, "updated_at"));
  EXPECT_EQ(driver_updated(rado), "2026-03-14T10:01:00+00:00");
  auto names = event_names();
  ASSERT_FALSE(names.empty());
  // The order's event comes first and the delivery's last. The others in between, if there are
  // any, are left open.
  EXPECT_EQ(names.front(), "order.served");
  EXPECT_EQ(names.back(), "delivery.order.out");

  // The second attempt is stopped by the order, which is already served. The history checked
  // further down has no row for it.
  const auto again = act(id, "mark-out", json::object(), livreur.headers);
  EXPECT_EQ(again.body, R"({"error":"transition invalide: served -> served"})");

  clock->advance(std::chrono::seconds(60));
  const auto delivered = act(id, "mark-delivered", json::object(), livreur.headers);
  ASSERT_EQ(delivered.status, 200u) << delivered.body;
  EXPECT_EQ(delivered.json()["delivery_status"], "livree");
  EXPECT_EQ(order_status(id), "bill_requested");
  EXPECT_EQ(driver_status(rado), "de_retour");
  EXPECT_EQ(driver_updated(rado), ticket(id, "updated_at"));
  EXPECT_EQ(event_names().back(), "delivery.order.delivered");
  EXPECT_EQ(history(id), (std::vector<std::string>{">en_attente_livreur>", "en_attente_livreur>assignee>",
                                                   "assignee>sortie>", "sortie>livree>"}));
  // Delivering does not settle the ticket: the amount stays due and settled stays 0.
  EXPECT_EQ(ticket(id, "amount_to_collect"), "25.0");
  EXPECT_EQ(ticket(id, "settled"), "0");
}

TEST_F(DeliveryDispatch, ADriverComesBackOnlyWithNothingLeftToDeliver) {
  struct Case {
    std::string name;
    std::optional<std::string> other_ticket;  // the status of the driver's other delivery
    std::string driver_after;
  };
  // A driver stays en_livraison while another of his tickets is assigned or out. A failed or
  // delivered one no longer holds him, and the ticket being delivered now must not count either.
  const std::vector<Case> cases = {
      {"another assigned", "assignee", "en_livraison"},
      {"another out", "sortie", "en_livraison"},
      {"another failed", "echec", "de_retour"},
      {"another delivered", "livree", "de_retour"},
      {"nothing else", {}, "de_retour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case, so tickets left by earlier cases do not count against him.
    const auto rado = driver({}, "en_livraison");
    // The order must already be served for the delivery to be accepted.
    const auto id = assigned(rado, "served");
    set_ticket(id, "delivery_status = 'sortie'");
    if (c.other_ticket) set_ticket(assigned(rado), "delivery_status = ?", *c.other_ticket);
    ASSERT_EQ(act(id, "mark-delivered").status, 200u);
    EXPECT_EQ(driver_status(rado), c.driver_after);
  }
}

TEST_F(DeliveryDispatch, DeliveredWithoutADriverTouchesNoDriver) {
  // A bystander whose status and timestamp would show a write made to the wrong driver.
  const auto rado = driver({}, "occupe");
  const auto id = delivery();
  set_order_status(id, "served");
  const auto reply = act(id, "mark-delivered");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["driver_id"], nullptr);
  // Status and updated_at joined: "occupe" followed by "t0", both as stored at the start.
  EXPECT_EQ(driver_status(rado) + driver_updated(rado), "occupet0");
}

TEST_F(DeliveryDispatch, FailureKeepsTheOrderAndTheDriverAndStoresTheTrimmedReason) {
  const auto rado = driver({}, "en_livraison");
  const auto id = assigned(rado, "served");
  take_events();
  const auto reply = act(id, "mark-failed", {{"reason", "  client absent \u00a0"}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["failure_reason"], "client absent");
  EXPECT_EQ(order_status(id), "served");
  EXPECT_EQ(driver_status(rado), "en_livraison");
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  // The event carries the reason exactly as sent, with its spaces, while the ticket stores it
  // trimmed.
  EXPECT_EQ(events[0].data.dump(), json({{"order_id", id}, {"reason", "  client absent \u00a0"}}).dump());
  // A ticket that has already failed can fail again: the new reason replaces the old one and the
  // history gains a row.
  ASSERT_EQ(act(id, "mark-failed", {{"reason", "injoignable"}}).status, 200u);
  EXPECT_EQ(ticket(id, "failure_reason"), "injoignable");
  EXPECT_EQ(history(id).back(), "echec>echec>injoignable");
  // A failed delivery can still be delivered, its order being served.
  ASSERT_EQ(act(id, "mark-delivered").status, 200u);
  EXPECT_EQ(ticket(id, "delivery_status"), "livree");
}

TEST_F(DeliveryDispatch, CancellingADeliveredTicketCancelsItsUnpaidOrder) {
  const auto rado = driver({}, "de_retour");
  // The order is at bill_requested, which can still be cancelled, unlike a paid one.
  const auto id = assigned(rado, "bill_requested");
  set_ticket(id, "delivery_status = 'livree'");
  take_events();
  const auto reply = act(id, "cancel", {{"reason", " erreur de saisie "}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["delivery_status"], "annulee");
  // The reason for a cancellation goes to the order and the history, not to the ticket's
  // failure_reason.
  EXPECT_EQ(reply.json()["failure_reason"], nullptr);
  EXPECT_EQ(order_status(id), "cancelled");
  // Stored with its outer spaces, unlike the reason for a failure.
  EXPECT_EQ(column("orders", "cancelled_reason", "id = ?", id), " erreur de saisie ");
  EXPECT_EQ(history(id).back(), "livree>annulee> erreur de saisie ");
  EXPECT_EQ(driver_status(rado), "de_retour");
  EXPECT_EQ(event_names().back(), "delivery.order.cancelled");
}

TEST_F(DeliveryDispatch, OfParallelMarkOutsOneSucceeds) {
  const auto id = assigned(driver());
  // Replies are collected first and checked afterwards on the test's own thread.
  const auto replies = at_once(4, [&](HttpClient& own, int) {
    return own.send_json("POST", "/api/delivery/orders/" + id + "/mark-out", std::string("{}"), gerant.headers);
  });
  int succeeded = 0;
  for (const auto& reply : replies) {
    if (reply.status == 200) {
      ++succeeded;
    } else {
      // Those that lose must see the order already served and get the ordinary refusal, not a
      // server error.
      EXPECT_EQ(reply.body, R"({"error":"transition invalide: served -> served"})");
    }
  }
  EXPECT_EQ(succeeded, 1);
  // A single history row shows that the losing requests wrote nothing, beyond what their replies
  // say.
  EXPECT_EQ(count("delivery_status_history WHERE to_status = 'sortie'"), 1);
}

// A reassignment and the former driver's step, raced: once the reassignment has committed the
// step is refused and writes nothing; a step that passed acted while the ticket was still his,
// so its history row comes before the reassignment's.
TEST_F(DeliveryDispatch, AFormerDriverCannotActOnceTheReassignmentHasCommitted) {
  const auto former = staff_member("livreur");
  const auto rado = driver(former.id);
  const auto soa = driver();
  struct Case {
    std::string step;
    std::string order_status;
    json body;
    std::string row;  // the step's history row
  };
  // Each row starts from "assignee" because assigned() leaves the ticket there, even when the
  // order is already served.
  const std::vector<Case> cases = {
      {"mark-out", "ready", json::object(), "assignee>sortie>"},
      {"mark-delivered", "served", json::object(), "assignee>livree>"},
      {"mark-failed", "served", {{"reason", "absent"}}, "assignee>echec>absent"},
  };
  // A round produces just one of the possible orders, so the race is repeated to give both sides a
  // chance to come first.
  constexpr int kRounds = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    for (int round = 0; round < kRounds; ++round) {
      // A new ticket for each round, since either side may have changed or closed the previous
      // one.
      const auto id = assigned(rado, c.order_status);
      // Read again in each round because a step that passed earlier may have changed this driver's
      // status and time.
      const auto rado_before = driver_status(rado) + driver_updated(rado);
      HttpClient manager_side(server.port());
      HttpClient driver_side(server.port());
      // Each reply is written by one thread and read only after start_together() has returned, so
      // the two sides share no variable that both write.
      HttpResponse reassigned;
      HttpResponse acted;
      start_together(2, [&](std::size_t side) {
        if (side == 0) {
          reassigned = manager_side.send_json("POST", "/api/delivery/orders/" + id + "/assign-driver",
                                              json{{"driver_id", soa}}, gerant.headers);
        } else {
          acted = driver_side.send_json("POST", "/api/delivery/orders/" + id + "/" + c.step, c.body, former.headers);
        }
      });
      const auto rows = history(id);
      // The creation row and at least one more must exist before rows[1] can be read.
      ASSERT_GE(rows.size(), 2u);
      // The step was refused, so the reassignment came first. The history must hold exactly the
      // creation and the reassignment, and the order, the ticket and the former driver must show
      // no trace of the step.
      if (acted.status == 403) {
        EXPECT_EQ(acted.body, R"({"error":"action non autorisee pour ce role"})");
        EXPECT_EQ(reassigned.status, 200u) << reassigned.body;
        EXPECT_EQ(rows, (std::vector<std::string>{">en_attente_livreur>", "assignee>assignee>"}));
        EXPECT_EQ(ticket(id, "delivery_status || driver_id || COALESCE(failure_reason, '')"), "assignee" + soa);
        EXPECT_EQ(order_status(id), c.order_status);
        EXPECT_EQ(driver_status(rado) + driver_updated(rado), rado_before);
      } else {
        // The step passed, so its row must directly follow the creation row. The reassignment's
        // status is not checked here, because it is rightly refused once the step has closed the
        // ticket as livree or echec.
        ASSERT_EQ(acted.status, 200u) << acted.body;
        EXPECT_EQ(rows[1], c.row) << round;
      }
    }
  }
}

}  // namespace
}  // namespace zel::test
