/*
 * Moves orders from one status to another through change_order_status and checks what a change
 * leaves behind: the order, its lines, its table and the table's service, dish portions, history,
 * activity log and announced events. An order is created by the engine, then forced into its
 * starting status by SQL, and the events of its creation are drained so that those read next
 * belong to the change. Most tests use the form that takes env and does the whole job; one uses
 * the form on a caller's write, where announcing is a separate step. Refusals arrive as OrderError
 * and must leave rows and events as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "events/announcer.hpp"
#include "orders/fixture.hpp"
#include "orders/load.hpp"
#include "orders/status_change.hpp"

namespace zel::orders {
namespace {

using nlohmann::json;
using S = OrderStatus;

class StatusChanges : public fixture::OrderEngine {
 protected:
  // An order of two lines on `table_id` (or none), put in `status` by SQL.
  std::string order_in(S status, const std::optional<std::string>& table_id) {
    // The lines come to 10 x 1 + 5 x 2 = 20, the total the payload test expects.
    const auto order = create(request(table_id, {line(dish(10), 1), line(dish(5), 2)}));
    // This touches the orders row alone: the lines stay "pending", no history row is written and
    // the table keeps its status. Expectations further down rest on that, such as "pending" lines
    // after Served -> Paid.
    sql("UPDATE orders SET status = ? WHERE id = ?", std::string(status_text(status)), order.order.id);
    take_events();
    return order.order.id;
  }
  OrderWithItems change(const std::string& id, S target, std::optional<std::string> reason = std::nullopt,
                        std::optional<std::string> user = std::nullopt) {
    return change_order_status(env, {.order_id = id, .target = target, .user_id = user, .reason = reason});
  }
  // The fallback has the kind NotFound, which one caller does expect for an unknown id, so it is
  // ADD_FAILURE that reports a change that went through.
  OrderError refused(const std::string& id, S target, std::optional<std::string> reason = std::nullopt) {
    try {
      change(id, target, std::move(reason));
    } catch (const OrderError& e) {
      return e;
    }
    ADD_FAILURE() << "changed";
    return OrderError::not_found();
  }
  std::string lines(const std::string& id) {
    // DISTINCT folds equal statuses, so a single word in the result means that the order's lines
    // agree; a mixture would come back joined by commas.
    return text("SELECT group_concat(DISTINCT status) FROM order_items WHERE order_id = ?", id);
  }
  std::string table_status(const std::string& id) {
    return text("SELECT status FROM restaurant_tables WHERE id = ?", id);
  }
  // Adds the active service that a change can close. A table without this row gets no
  // "table_service.updated" event when its order is paid.
  void open_service(const std::string& table_id) {
    sql("INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, 'active', "
        "'automatic', 't0')",
        new_id(), table_id);
  }
};

TEST_F(StatusChanges, EachTargetMovesLinesTableAndScreens) {
  struct Case {
    S from;
    S to;
    std::string lines;
    std::string table;
    std::vector<std::string> events;
  };
  // Preparing, Ready, Served and Cancelled carry the lines along; the other targets leave them
  // "pending", as order_in left them. The events are listed in the order they are announced, the
  // one about the order first.
  const std::vector<Case> cases = {
      {S::Draft, S::Sent, "pending", "commande_en_cours", {"order.updated", "table.updated"}},
      {S::Sent, S::KitchenAccepted, "pending", "en_preparation", {"order.accepted", "table.updated"}},
      {S::KitchenAccepted, S::Preparing, "preparing", "en_preparation", {"order.started", "table.updated"}},
      {S::Preparing, S::Ready, "ready", "prete_a_servir", {"order.ready", "table.updated"}},
      {S::Ready, S::Served, "served", "commande_en_cours", {"order.served", "table.updated"}},
      {S::Served,
       S::BillRequested,
       "pending",
       "addition_demandee",
       {"bill.requested", "payment.required", "table.updated"}},
      {S::BillRequested,
       S::Paid,
       "pending",
       "a_nettoyer",
       {"order.updated", "table.updated", "table.to_clean", "table_service.updated"}},
      {S::Served,
       S::Paid,
       "pending",
       "a_nettoyer",
       {"order.updated", "table.updated", "table.to_clean", "table_service.updated"}},
      {S::Ready,
       S::Cancelled,
       "cancelled",
       "a_nettoyer",
       {"order.cancelled", "table.updated", "table.to_clean", "table_service.updated"}},
  };
  const auto waiter = new_id();
  sql("INSERT INTO users (id, name, role, created_at) VALUES (?, 'W', 'serveur', 't0')", waiter);
  for (const auto& c : cases) {
    const std::string name = std::string(status_text(c.from)) + " -> " + std::string(status_text(c.to));
    SCOPED_TRACE(name);
    // A new table with its own service each round keeps the order alone on it, so paying or
    // cancelling it also closes the service.
    const auto tbl = table();
    open_service(tbl);
    const auto id = order_in(c.from, tbl);
    // Without this step the time of the change would equal that of the creation, and the check of
    // updated_at could not tell whether it was rewritten.
    clock.advance(std::chrono::seconds(1));
    const auto reason = c.to == S::Cancelled ? std::optional<std::string>("erreur") : std::nullopt;
    const auto changed = change(id, c.to, reason, waiter);

    EXPECT_EQ(changed.order.status, status_text(c.to));
    EXPECT_EQ(changed.order.updated_at, now_rfc3339(clock));
    EXPECT_EQ(lines(id), c.lines);
    EXPECT_EQ(table_status(tbl), c.table);
    const auto events = take_events();
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.event);
    EXPECT_EQ(names, c.events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].table_id, tbl);
    // The first event carries the whole order as the caller got it back, not just its id.
    EXPECT_EQ(events[0].data, to_value(changed));
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].table_id, tbl);
    // In SQL, joining with NULL gives NULL, so the optional reason needs COALESCE while a missing
    // user would make the whole text fail to match. A row reads like "served paid <waiter> -
    // <time>".
    EXPECT_EQ(text("SELECT from_status || ' ' || to_status || ' ' || changed_by_user_id || ' ' || "
                   "COALESCE(reason, '-') || ' ' || created_at FROM order_status_history WHERE order_id = ?",
                   id),
              fmt::format("{} {} {} {} {}", status_text(c.from), status_text(c.to), waiter, reason.value_or("-"),
                          now_rfc3339(clock)));
    // The log is searched by action, not by order, and Paid is reached in two of the cases; the
    // newest row is the one taken.
    EXPECT_EQ(text("SELECT user_id || ' ' || module || ' ' || COALESCE(detail, '-') FROM activity_log WHERE action "
                   "= 'order." +
                   std::string(status_text(c.to)) + "' ORDER BY created_at DESC LIMIT 1"),
              waiter + " orders " + reason.value_or("-"));
  }
}

TEST_F(StatusChanges, TheEventsCarryTheirPayloads) {
  // An order without a table announces no table event, so two events remain, and the payment
  // payload keeps its table_id key with null in it.
  const auto counter = order_in(S::Served, std::nullopt);
  const auto billed = change(counter, S::BillRequested);
  auto events = take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "bill.requested");
  EXPECT_FALSE(events[0].table_id);
  EXPECT_EQ(events[1].event, "payment.required");
  EXPECT_FALSE(events[1].table_id);
  EXPECT_EQ(events[1].data, (json{{"order_id", counter}, {"table_id", nullptr}, {"total", billed.order.total}}));
  EXPECT_EQ(billed.order.total, 20);

  const auto tbl = table();
  open_service(tbl);
  const auto id = order_in(S::Served, tbl);
  change(id, S::BillRequested);
  events = take_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].data, (json{{"order_id", id}, {"table_id", tbl}, {"total", 20.0}}));
  EXPECT_EQ(events[2].data, (json{{"table_id", tbl}}));
  change(id, S::Paid);
  events = take_events();
  // Index 2 is table.to_clean, which carries the table alone; index 3 is table_service.updated,
  // which also tells the service's new status.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].data, (json{{"table_id", tbl}}));
  EXPECT_EQ(events[3].data, (json{{"table_id", tbl}, {"status", "closed"}}));
}

TEST_F(StatusChanges, TheTablesServiceClosesWithItsLastOpenOrder) {
  const auto tbl = table();
  open_service(tbl);
  const auto first = order_in(S::Served, tbl);
  // A draft counts as an open order, so it keeps the service active when the first order is paid.
  // The table is still marked for cleaning at that point.
  const auto second = order_in(S::Draft, tbl);
  change(first, S::Paid);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.updated", "table.updated", "table.to_clean"}));
  EXPECT_EQ(table_status(tbl), "a_nettoyer");
  EXPECT_EQ(text("SELECT status FROM table_services WHERE table_id = ?", tbl), "active");

  // Sets the closing time apart from that of the first payment, so closed_at must come from the
  // second change.
  clock.advance(std::chrono::minutes(5));
  change(second, S::Cancelled, "client parti");
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"order.cancelled", "table.updated", "table.to_clean", "table_service.updated"}));
  EXPECT_EQ(text("SELECT status || ' ' || closed_at FROM table_services WHERE table_id = ?", tbl),
            "closed " + now_rfc3339(clock));

  // No open service: nothing to close, nothing announced about it.
  const auto bare = table();
  change(order_in(S::Served, bare), S::Paid);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.updated", "table.updated", "table.to_clean"}));
}

TEST_F(StatusChanges, CancellingBeforePreparationGivesPortionsBack) {
  struct Case {
    S from;
    std::string counted_after;
  };
  // The order takes 2 + 1 = 3 portions of the counted dish, which leaves 0 and "en_rupture".
  // Cancelled from Draft, Sent or KitchenAccepted it gets the 3 back and is "disponible" again;
  // from Preparing or BillRequested nothing returns.
  const std::vector<Case> cases = {
      {S::Draft, "3disponible"},     {S::Sent, "3disponible"},          {S::KitchenAccepted, "3disponible"},
      {S::Preparing, "0en_rupture"}, {S::BillRequested, "0en_rupture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(status_text(c.from));
    const auto counted = dish(10, 3);
    const auto uncounted = dish(4);
    const auto deleted = dish(4, 9);
    const auto hidden = dish(4, 0, "cache");
    const auto flour = stock_item(10);
    recipe(counted, flour, 1);
    const auto order =
        create(request(std::nullopt, {line(counted, 2), line(uncounted, 1), line(counted, 1), line(deleted, 1)}));
    sql("UPDATE menu_items SET status = 'cache' WHERE id = ?", hidden);
    // This line goes in by SQL, so no portion was taken for it: the hidden dish goes from 0 to 2
    // on cancelling and stays hidden. Its time 't9' sorts after times that begin with a digit,
    // which puts it last, at index 4.
    sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, created_at) "
        "VALUES (?, ?, ?, 'x', 1, 2, 't9')",
        new_id(), order.order.id, hidden);
    // Deleted once ordered: the line outlives its dish with a null menu_item_id, and cancelling
    // must cope with having no dish to give portions back to.
    sql("DELETE FROM menu_items WHERE id = ?", deleted);
    sql("UPDATE orders SET status = ? WHERE id = ?", std::string(status_text(c.from)), order.order.id);
    ASSERT_EQ(dish_column(counted, "quantity_available || status"), "0en_rupture");

    const auto cancelled = change(order.order.id, S::Cancelled, "erreur");
    EXPECT_EQ(dish_column(counted, "quantity_available || status"), c.counted_after);
    EXPECT_EQ(dish_column(uncounted, "quantity_available"), "NULL");
    EXPECT_EQ(dish_column(hidden, "quantity_available || status"),
              c.counted_after == "3disponible" ? "2cache" : "0cache");
    // The recipe took 3 x 1 from 10, and cancelling does not put it back, whatever the status was:
    // ingredients stay used even where portions return.
    EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", flour), "7.0");
    EXPECT_EQ(lines(order.order.id), "cancelled");
    ASSERT_EQ(cancelled.items.size(), 5u);
    EXPECT_FALSE(cancelled.items[3].menu_item_id);
    EXPECT_EQ(cancelled.order.cancelled_reason, "erreur");
  }
}

TEST_F(StatusChanges, ARefusedChangeWritesNothing) {
  struct Case {
    S from;
    S to;
    std::optional<std::string> reason;
    std::string message;
  };
  // Paid -> Cancelled without a reason is refused for the transition, so that rule comes before
  // the one on reasons. Asking for the status the order already has is refused too, not ignored.
  // The last case is made of a no-break space and an em space, which count as blank.
  const std::vector<Case> cases = {
      {S::Sent, S::Ready, std::nullopt, "transition invalide: sent -> ready"},
      {S::Ready, S::Ready, std::nullopt, "transition invalide: ready -> ready"},
      {S::Draft, S::Draft, std::nullopt, "transition invalide: draft -> draft"},
      {S::Paid, S::Cancelled, std::nullopt, "transition invalide: paid -> cancelled"},
      {S::Paid, S::Cancelled, "raison", "transition invalide: paid -> cancelled"},
      {S::Cancelled, S::Paid, std::nullopt, "transition invalide: cancelled -> paid"},
      {S::Draft, S::Cancelled, std::nullopt, "une raison est requise pour annuler"},
      {S::Draft, S::Cancelled, "", "une raison est requise pour annuler"},
      {S::Draft, S::Cancelled, " \t\n ", "une raison est requise pour annuler"},
      {S::Draft, S::Cancelled, "\u00a0\u2003", "une raison est requise pour annuler"},
  };
  const auto tbl = table("occupee");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " / " + c.reason.value_or("none"));
    const auto id = order_in(c.from, tbl);
    // Creating the order may have moved the table, so its status is set again here to have a known
    // value to compare with after the refusal.
    sql("UPDATE restaurant_tables SET status = 'occupee'");
    // Counted as a baseline because the creation logs an entry of its own; the history needs none,
    // as order_in writes no row there.
    const auto activity = count("activity_log");
    const auto updated_at = text("SELECT updated_at FROM orders WHERE id = ?", id);
    const auto error = refused(id, c.to, c.reason);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.kind(),
              c.message.starts_with("transition") ? OrderError::Kind::InvalidTransition : OrderError::Kind::Invalid);
    EXPECT_EQ(text("SELECT status FROM orders WHERE id = ?", id), status_text(c.from));
    EXPECT_EQ(text("SELECT COUNT(*) FROM order_status_history WHERE order_id = ?", id), "0");
    EXPECT_EQ(count("activity_log"), activity);
    EXPECT_EQ(text("SELECT updated_at FROM orders WHERE id = ?", id), updated_at);
    EXPECT_EQ(lines(id), "pending");
    EXPECT_EQ(table_status(tbl), "occupee");
    EXPECT_TRUE(take_events().empty());
  }
  EXPECT_EQ(refused("nothing", S::Sent).kind(), OrderError::Kind::NotFound);
}

// Blankness is judged without changing the text: the spaces around a reason reach the history, the
// log and the order. cancelled_reason is filled by a cancellation, not by a reason given for
// another target.
TEST_F(StatusChanges, AReasonIsStoredAsSent) {
  const auto id = order_in(S::Draft, std::nullopt);
  const auto sent = change(id, S::Sent, "  presse  ");
  EXPECT_FALSE(sent.order.cancelled_reason);
  EXPECT_EQ(text("SELECT reason FROM order_status_history WHERE to_status = 'sent'"), "  presse  ");
  EXPECT_EQ(text("SELECT detail FROM activity_log WHERE action = 'order.sent'"), "  presse  ");

  const auto cancelled = change(id, S::Cancelled, " \tclient parti ");
  EXPECT_EQ(cancelled.order.cancelled_reason, " \tclient parti ");
  EXPECT_EQ(text("SELECT reason FROM order_status_history WHERE to_status = 'cancelled'"), " \tclient parti ");
  EXPECT_EQ(text("SELECT detail || '|' || COALESCE(user_id, 'none') FROM activity_log WHERE action = "
                 "'order.cancelled'"),
            " \tclient parti |none");
}

TEST_F(StatusChanges, OnTheCallersWriteNothingIsAnnouncedBeforeItsCommit) {
  const auto tbl = table();
  const auto id = order_in(S::Sent, tbl);
  // The three steps on a caller's write: change the rows, tie an announcer to that same write,
  // then hand it the change, which also yields the order to return.
  const auto accept = [&](db::Write& w) {
    const auto change = change_order_status(w, clock, {.order_id = id, .target = S::KitchenAccepted});
    events::Announcer announce(w, announced);
    return announce_status_change(w.db(), announce, change);
  };
  db::write(*pool, [&](db::Write& w) {
    // The announcement was already prepared when the write is undone, so it must be dropped
    // together with the rows.
    accept(w);
    w.roll_back();
  });
  EXPECT_EQ(text("SELECT status FROM orders WHERE id = ?", id), "sent");
  EXPECT_EQ(table_status(tbl), "commande_en_cours");
  EXPECT_EQ(count("order_status_history"), 0);
  EXPECT_EQ(count("activity_log"), 1);  // the creation's
  EXPECT_TRUE(take_events().empty());

  const auto accepted = db::write(*pool, [&](db::Write& w) {
    auto order = accept(w);
    // Checked while the write is still open: the events must not be out yet. They are found after
    // db::write has returned.
    EXPECT_TRUE(take_events().empty());
    return order;
  });
  EXPECT_EQ(accepted.order.status, "kitchen_accepted");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.accepted", "table.updated"}));
}

TEST_F(StatusChanges, OfTwoSimultaneousChangesTheSecondFindsTheNewStatus) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const auto id = order_in(S::Sent, std::nullopt);
    // Each thread counts down and waits for the other, so both attempts start as close together as
    // possible; ten rounds give them more chances to overlap.
    std::latch start(2);
    auto attempt = [&] {
      start.arrive_and_wait();
      try {
        change(id, S::KitchenAccepted);
        // Both returns of the lambda must deduce the same type, hence the explicit string.
        return std::string("ok");
      } catch (const OrderError& e) {
        return e.message();
      }
    };
    auto a = std::async(std::launch::async, attempt);
    auto b = std::async(std::launch::async, attempt);
    std::vector<std::string> results = {a.get(), b.get()};
    // Either thread may win, so the results are sorted; "ok" comes before "transition".
    std::sort(results.begin(), results.end());
    // The loser names kitchen_accepted as its starting status, so it judged the transition on what
    // the winner had stored. Had it gone by the earlier "sent", both would have succeeded and left
    // two history rows.
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "transition invalide: kitchen_accepted -> kitchen_accepted"}));
    EXPECT_EQ(text("SELECT COUNT(*) FROM order_status_history WHERE order_id = ?", id), "1");
  }
}

}  // namespace
}  // namespace zel::orders
