/*
 * Drives two kitchen actions over HTTP, adding minutes to an order and flipping its priority mark.
 * A test creates an order through the fixture, often writes the starting column value by SQL,
 * posts the action, then compares the reply with the stored row, the events sent and the last
 * activity line. Taking the events also empties them, so each round of a loop sees only its own.
 * The refusal tests check the opposite: the row, the log and the events stay as they were.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kitchen/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KitchenMarks : public KitchenFixture {
 protected:
  HttpResponse add_time(const std::string& id, const std::string& body, const HeaderList& headers) {
    return post_json("/api/kitchen/orders/" + id + "/add-time", body, headers);
  }
  HttpResponse toggle(const std::string& id) { return post("/api/kitchen/orders/" + id + "/toggle-priority", chef); }
  // The name is pasted into the SQL text while the id is bound, so a caller may pass a whole
  // expression, as the overflow test does with typeof(...).
  std::string column(const std::string& id, const std::string& name) {
    return sql_text("SELECT " + name + " FROM orders WHERE id = ?", id);
  }
};

TEST_F(KitchenMarks, AddTimeAddsTheMinutesGivenOrFive) {
  struct Case {
    std::string body;
    std::int64_t before;
    std::int64_t after;
    // Left empty, it skips the check of the activity line.
    std::string detail;
  };
  // Without minutes the step is 5, and an array gives the field by position, so [10] adds 10. The
  // log puts a plus before the number whatever its sign, hence "+-5min". The last case lands
  // exactly on the largest 64-bit value: 9223372036854775806 + 1.
  const std::vector<Case> cases = {
      {R"({"minutes":10})", 5, 15, "+10min"},
      {"{}", 0, 5, "+5min"},
      {"[]", 0, 5, "+5min"},
      {"[10]", 1, 11, "+10min"},
      {R"({"minutes":-5})", 3, -2, "+-5min"},
      {R"({"minutes":0})", 4, 4, "+0min"},
      {R"({"minutes":7,"note":"x"})", 0, 7, "+7min"},
      {R"({"minutes":9223372036854775806})", 1, INT64_MAX, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto tbl = table();
    const auto o = order("preparing", tbl);
    sql("UPDATE orders SET extra_minutes = ? WHERE id = ?", c.before, o.order.id);
    // Moves time past the order's creation; otherwise the new updated_at would equal the old one
    // and the EXPECT_NE below would fail.
    clock->advance(std::chrono::seconds(1));
    const auto r = add_time(o.order.id, c.body, chef);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto reply = r.json();
    EXPECT_EQ(reply["extra_minutes"], c.after);
    EXPECT_EQ(column(o.order.id, "extra_minutes"), std::to_string(c.after));
    EXPECT_EQ(reply["updated_at"], now_rfc3339(*clock));
    EXPECT_NE(reply["updated_at"], o.order.updated_at);
    EXPECT_EQ(reply["status"], "preparing");
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "order.updated");
    EXPECT_EQ(sent[0].table_id, tbl);
    EXPECT_EQ(sent[0].data, reply);
    if (!c.detail.empty()) {
      EXPECT_EQ(activity().back(), "kitchen.add_time kitchen " + c.detail + " " + chef_id);
    }
  }
}

TEST_F(KitchenMarks, AddTimeBodiesAreReadBeforeTheCaller) {
  struct Case {
    std::string body;
    std::string content_type;
    unsigned status;
  };
  // These requests carry no credentials, yet get 415, 400 or 422 rather than 401, which shows that
  // the body is judged first. A whole number written 5.0 is refused like 2.5, and
  // 9223372036854775808 is one past the signed 64-bit range.
  const std::vector<Case> cases = {
      {R"({"minutes":2.5})", "application/json", 422},
      {R"({"minutes":5.0})", "application/json", 422},
      {R"({"minutes":"5"})", "application/json", 422},
      {R"({"minutes":null})", "application/json", 422},
      {R"({"minutes":true})", "application/json", 422},
      {R"({"minutes":9223372036854775808})", "application/json", 422},
      {R"({"minutes":1,"minutes":2})", "application/json", 422},
      {"5", "application/json", 422},
      {"[1,2]", "application/json", 400},
      {"pas du json", "application/json", 400},
      {"", "application/json", 400},
      {R"({"minutes":5})", "text/plain", 415},
  };
  const auto o = order("preparing");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + c.content_type);
    const auto r = client.request("POST", "/api/kitchen/orders/" + o.order.id + "/add-time", c.body,
                                  {{"content-type", c.content_type}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
  // Column 14 is the closing quote of the value: the key ends at column 10, the colon is 11 and
  // "5" fills 12 to 14.
  EXPECT_EQ(add_time(o.order.id, R"({"minutes":"5"})", {}).body,
            "Failed to deserialize the JSON body into the target type: minutes: invalid type: string \"5\", expected "
            "i64 at line 1 column 14");
  // Only a body that can be read gets as far as the check of the caller.
  EXPECT_EQ(add_time(o.order.id, "{}", {}).status, 401u);
  EXPECT_EQ(column(o.order.id, "extra_minutes"), "0");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(KitchenMarks, AddTimeRefusesASumOutsideSixtyFourBits) {
  struct Case {
    // Both numbers are kept as text because they go unchanged into the SQL and the JSON.
    std::string before;
    std::string minutes;
  };
  // Each sum leaves the range: the first by one above the maximum, the last, -9223372036854775812,
  // by four below the minimum.
  const std::vector<Case> cases = {
      {"9223372036854775807", "1"},
      {"9223372036854775000", "9223372036854775000"},
      {"-9223372036854775808", "-1"},
      {"-5", "-9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + " + " + c.minutes);
    const auto o = order("preparing");
    sql("UPDATE orders SET extra_minutes = " + c.before + " WHERE id = ?", o.order.id);
    const auto before = activity().size();
    const auto r = add_time(o.order.id, R"({"minutes":)" + c.minutes + "}", chef);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json(), (json{{"error", "nombre de minutes invalide"}}));
    // SQLite turns an overflowing integer sum into a floating-point value, so typeof is read too:
    // the column must still hold an integer.
    EXPECT_EQ(column(o.order.id, "typeof(extra_minutes) || ' ' || extra_minutes || ' ' || updated_at"),
              "integer " + c.before + " " + o.order.updated_at);
    EXPECT_EQ(activity().size(), before);
    EXPECT_TRUE(take_events().empty());
  }
  EXPECT_EQ(client.get("/api/kitchen/orders", chef).status, 200u);
}

TEST_F(KitchenMarks, TogglePrioritySwitchesTheMarkAndLeavesUpdatedAt) {
  const auto o = order("cancelled");
  // With three minutes gone, an unchanged updated_at means that the toggle leaves it alone, not
  // that no time passed.
  clock->advance(std::chrono::minutes(3));
  struct Case {
    std::string stored;
    std::int64_t after;
  };
  // A stored value other than 0 counts as marked, so 3 and -1 go to 0 just as 1 does.
  const std::vector<Case> cases = {{"0", 1}, {"1", 0}, {"3", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    sql("UPDATE orders SET priority = " + c.stored + " WHERE id = ?", o.order.id);
    const auto r = toggle(o.order.id);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["priority"], c.after);
    EXPECT_EQ(r.json()["status"], "cancelled");
    EXPECT_EQ(r.json()["updated_at"], o.order.updated_at);
    const auto sent = take_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "order.updated");
    EXPECT_FALSE(sent[0].table_id);
    EXPECT_EQ(sent[0].data, r.json());
    EXPECT_EQ(activity().back(), "kitchen.toggle_priority kitchen - " + chef_id);
  }
}

TEST_F(KitchenMarks, AnUnknownOrderIsNotFoundAndAnnouncedNowhere) {
  const auto before = activity().size();
  for (const auto& r : {toggle("nowhere"), add_time("nowhere", "{}", chef)}) {
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.json(), (json{{"error", "commande introuvable"}}));
  }
  EXPECT_EQ(activity().size(), before);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(KitchenMarks, SimultaneousTogglesEachCount) {
  constexpr std::size_t kScreens = 6;
  const auto o = order("preparing");
  // Holds each thread until all six have their own client, so that the requests leave together.
  std::latch start(kScreens);
  // Sized beforehand: each thread writes only its own slot, which needs no lock, and the slots are
  // read after the joins.
  std::vector<unsigned> statuses(kScreens);
  std::vector<std::thread> screens;
  for (std::size_t i = 0; i < kScreens; ++i) {
    screens.emplace_back([&, i] {
      auto own = server.client();
      start.arrive_and_wait();
      statuses[i] = own.request("POST", "/api/kitchen/orders/" + o.order.id + "/toggle-priority", "", chef).status;
    });
  }
  for (auto& screen : screens) screen.join();
  EXPECT_EQ(statuses, std::vector<unsigned>(kScreens, 200u));
  // Six flips from 0 come back to 0; a single lost flip would leave 1.
  EXPECT_EQ(column(o.order.id, "priority"), "0");
  EXPECT_EQ(take_events().size(), kScreens);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'kitchen.toggle_priority'"),
            std::to_string(kScreens));
}

}  // namespace
}  // namespace zel::test
