/*
 * Marks single order lines ready through the kitchen route and follows the effect on the line, the
 * order, its status history, the table, the activity log and the events. While open lines remain,
 * only a partial event goes out; the last open line moves the whole order to ready. The remaining
 * tests cover refusals, a repeated mark and several clients finishing lines at once. Events from
 * arranging an order are already dropped, so take_events returns just what the marks published.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kitchen/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class LineReady : public KitchenFixture {
 protected:
  HttpResponse mark(const std::string& line_id) { return post("/api/kitchen/items/" + line_id + "/ready", chef); }
  // Joins the transitions oldest first, as in "kitchen_accepted>preparing preparing>ready"; an
  // order with no recorded transition gives an empty string.
  std::string history(const std::string& order_id) {
    std::string out;
    for (const auto& row :
         rows("SELECT from_status || '>' || to_status FROM order_status_history WHERE order_id = ? ORDER BY rowid",
              order_id)) {
      out += (out.empty() ? "" : " ") + row;
    }
    return out;
  }
};

TEST_F(LineReady, AnOpenLineLeftTellsTheScreensTheOrderIsPartlyReady) {
  const auto tbl = table();
  // Three lines with one marked leave two open, the "remaining":2 expected in the event.
  const auto o = order("preparing", tbl, {"Salade", "Steak", "Tarte"});
  const auto r = mark(o.items[0].id);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  EXPECT_EQ(reply["status"], "preparing");
  EXPECT_EQ(line_statuses(o.order.id), "ready pending pending");
  EXPECT_EQ(reply["items"][0]["status"], "ready");
  EXPECT_EQ(reply["items"][1]["status"], "pending");

  const auto sent = take_events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "order.partially_ready");
  EXPECT_EQ(sent[0].table_id, tbl);
  EXPECT_EQ(sent[0].data.dump(),
            R"({"item_id":")" + o.items[0].id + R"(","order_id":")" + o.order.id + R"(","remaining":2})");
  EXPECT_EQ(activity().back(), "order.item_ready cuisine Salade (" + o.order.order_number + ") " + chef_id);
  // The order's own status has not changed, so no transition is recorded.
  EXPECT_EQ(history(o.order.id), "");
}

TEST_F(LineReady, TheLastOpenLineMakesTheOrderReady) {
  struct Case {
    std::string name;
    std::vector<std::string> others;  // the statuses of the order's other lines
  };
  // Served and cancelled lines do not count as open, so they do not hold the order back.
  const std::vector<Case> cases = {
      {"others ready", {"ready", "ready"}},
      {"others served or cancelled", {"served", "cancelled"}},
      {"alone", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tbl = table();
    std::vector<std::string> names(c.others.size() + 1, "Plat");
    const auto o = order("preparing", tbl, names);
    for (std::size_t i = 0; i < c.others.size(); ++i) set_line(o.items[i + 1].id, c.others[i]);
    const auto before = activity().size();

    const auto r = mark(o.items[0].id);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto reply = r.json();
    EXPECT_EQ(reply["status"], "ready");
    // Each line in the reply is expected to be ready, also in the case where the others were
    // served and cancelled before.
    for (const auto& line : reply["items"]) EXPECT_EQ(line["status"], "ready");
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].event, "order.ready");
    EXPECT_EQ(sent[0].data, reply);
    EXPECT_EQ(sent[1].event, "table.updated");
    EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", tbl), "prete_a_servir");
    EXPECT_EQ(history(o.order.id), "preparing>ready");
    const auto rows_after = activity();
    // The last line logs a single order.ready row, with no order.item_ready row beside it.
    ASSERT_EQ(rows_after.size(), before + 1);
    EXPECT_EQ(rows_after.back(), "order.ready orders - " + chef_id);
  }
}

TEST_F(LineReady, AnAcceptedOrderGoesThroughPreparingToReady) {
  const auto tbl = table();
  const auto o = order("kitchen_accepted", tbl, {"Salade", "Steak"});
  // With a line still open the order stays accepted: only the partial event goes out, and no
  // order.started yet.
  ASSERT_EQ(mark(o.items[0].id).status, 200u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"order.partially_ready"}));

  const auto r = mark(o.items[1].id);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "ready");
  EXPECT_EQ(line_statuses(o.order.id), "ready ready");
  EXPECT_EQ(history(o.order.id), "kitchen_accepted>preparing preparing>ready");
  // The second mark takes both steps in one request, and each step publishes its own event
  // followed by a table update.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"order.started", "table.updated", "order.ready", "table.updated"}));
  const auto rows_after = activity();
  // Only the last two rows are compared, since arranging the order and the first mark logged rows
  // before them.
  EXPECT_EQ(std::vector<std::string>(rows_after.end() - 2, rows_after.end()),
            (std::vector<std::string>{"order.preparing orders - " + chef_id, "order.ready orders - " + chef_id}));
}

TEST_F(LineReady, RefusalsWriteNothing) {
  struct Case {
    std::string name;
    std::string order_status;
    std::string line_status;
    unsigned status;
    std::string error;
  };
  const std::string not_in_kitchen = "la commande doit etre acceptee ou en preparation pour marquer une ligne prete";
  const std::string beyond = "cette ligne est deja au-dela de 'prete'";
  // Where order and line are both unfit, as in "order test first", the order's error is the one
  // returned, so the order is tested before the line.
  const std::vector<Case> cases = {
      {"order sent", "sent", "pending", 400, not_in_kitchen},
      {"order draft", "draft", "pending", 400, not_in_kitchen},
      {"order ready", "ready", "pending", 400, not_in_kitchen},
      {"order served", "served", "pending", 400, not_in_kitchen},
      {"order cancelled", "cancelled", "cancelled", 400, not_in_kitchen},
      {"order test first", "sent", "ready", 400, not_in_kitchen},
      {"line ready", "preparing", "ready", 400, beyond},
      {"line served", "preparing", "served", 400, beyond},
      {"line cancelled", "kitchen_accepted", "cancelled", 400, beyond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = order(c.order_status, table(), {"Plat", "Autre"});
    set_line(o.items[0].id, c.line_status);
    const auto before = activity().size();
    const auto r = mark(o.items[0].id);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json(), (json{{"error", c.error}}));
    // The second line is never touched and must still be pending after the refusal.
    EXPECT_EQ(line_statuses(o.order.id), c.line_status + " pending");
    EXPECT_EQ(sql_text("SELECT status FROM orders WHERE id = ?", o.order.id), c.order_status);
    EXPECT_EQ(activity().size(), before);
    EXPECT_TRUE(take_events().empty());
  }
  // An unknown line id gets the same error text as an unknown order.
  const auto r = mark("nowhere");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.json(), (json{{"error", "commande introuvable"}}));
}

TEST_F(LineReady, MarkingTheSameLineTwiceIsRefusedTheSecondTime) {
  // Three lines keep the order in preparation after the first mark. With a single line the order
  // would be ready by then, and the second refusal would be about the order instead of the line.
  const auto o = order("preparing", std::nullopt, {"A", "B", "C"});
  ASSERT_EQ(mark(o.items[0].id).status, 200u);
  const auto sent = take_events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].table_id);
  const auto again = mark(o.items[0].id);
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.json()["error"], "cette ligne est deja au-dela de 'prete'");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(LineReady, ScreensFinishingTheLastLinesTogetherMakeTheOrderReadyOnce) {
  constexpr std::size_t kLines = 4;
  const auto o = order("preparing", table(), std::vector<std::string>(kLines, "Plat"));
  // Holds each thread until all four have arrived, so that the requests overlap as much as
  // possible.
  std::latch start(kLines);
  // Sized beforehand so that each thread writes only its own element and needs no lock; the values
  // are read after the joins.
  std::vector<unsigned> statuses(kLines);
  std::vector<std::thread> screens;
  for (std::size_t i = 0; i < kLines; ++i) {
    // The index is captured by copy because the loop variable changes while the threads run.
    screens.emplace_back([&, i] {
      auto own = server.client();
      start.arrive_and_wait();
      statuses[i] = own.request("POST", "/api/kitchen/items/" + o.items[i].id + "/ready", "", chef).status;
    });
  }
  for (auto& screen : screens) screen.join();
  EXPECT_EQ(statuses, std::vector<unsigned>(kLines, 200u));
  EXPECT_EQ(sql_text("SELECT status FROM orders WHERE id = ?", o.order.id), "ready");
  EXPECT_EQ(history(o.order.id), "preparing>ready");
  std::vector<std::string> remaining;
  std::size_t ready_events = 0;
  for (const auto& e : take_events()) {
    if (e.event == "order.ready") ++ready_events;
    if (e.event == "order.partially_ready") remaining.push_back(e.data["remaining"].dump());
  }
  EXPECT_EQ(ready_events, 1u);
  std::sort(remaining.begin(), remaining.end());
  // Each mark must see the ones before it: four lines give 3, 2 and 1 remaining, and the fourth
  // gives order.ready instead of a zero. Sorting makes the check independent of the order of
  // publishing.
  EXPECT_EQ(remaining, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace zel::test
