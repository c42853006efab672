/*
 * Raises guests' calls that no one has taken up within a configured number of minutes, and checks
 * which calls qualify and what each raise leaves behind. Calls are stored with a chosen age
 * against a fixed clock; a pass reads the delay from the settings, selects the due calls, stamps
 * escalated_at on each, and sends an event and writes a log line. The tests drive the whole pass,
 * its selection and stamping steps apart, the engine's entry point and the server's own loops.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "state/engine_env.hpp"
#include "support/floor_fixture.hpp"
#include "support/loop_start.hpp"
#include "tables/escalation.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ServerCallEscalation : public test::FloorTest {
 public:
  // A call of the table made that many seconds before the clock's time (10:00:00Z).
  std::string stored_call(int age_seconds, const char* status = "nouveau", const char* escalated_at = nullptr,
                          const char* reason = nullptr) {
    // Padding to three digits makes ORDER BY id follow the order of creation, which the
    // comparisons with stamped() depend on.
    const auto id = fmt::format("call-{:03}", ++calls_);
    // The age becomes an SQLite time modifier: 300 gives '-300 seconds' and so 09:55:00. A
    // negative age puts the call in the future.
    test::run_sql(state(), fmt::format("INSERT INTO server_call_requests (id, table_id, reason, status, created_at, "
                                       "escalated_at) VALUES ('{}', '{}', {}, '{}', strftime('%Y-%m-%dT%H:%M:%fZ', "
                                       "'2026-06-15T10:00:00', '{} seconds'), {})",
                                       id, table.id, reason ? fmt::format("'{}'", reason) : "NULL", status,
                                       -age_seconds, escalated_at ? fmt::format("'{}'", escalated_at) : "NULL"));
    return id;
  }
  // Runs one whole pass and keeps the order in which it raised the calls.
  std::vector<std::string> pass() {
    std::vector<std::string> ids;
    for (const auto& call :
         tables::escalate_due_calls(*state().pool, *state().settings, *clock, *state().events).escalated) {
      ids.push_back(call.id);
    }
    return ids;
  }
  std::vector<std::string> stamped() {
    return test::sql_column(state(), "SELECT id FROM server_call_requests WHERE escalated_at IS NOT NULL ORDER BY id");
  }

  std::string zone = test::add_zone(state(), "Salle");
  test::TableRef table = test::add_table(state(), zone, "7");

 private:
  int calls_ = 0;
};

TEST_F(ServerCallEscalation, TheDelayIsAnIntegerSettingElseFiveMinutes) {
  struct Case {
    const char* stored;  // nullptr: no settings row
    std::int64_t minutes;
  };
  // Only a JSON integer that fits in 64 signed bits is taken. 10.0 and 1e1 are floating-point to
  // the parser, and 9223372036854775808 is one more than the largest value, so all three fall back
  // to 5. Zero and negative numbers are kept as given.
  const Case cases[] = {
      {nullptr, 5},
      {R"({"service":{"call_escalation_minutes":10}})", 10},
      {R"({"service":{"call_escalation_minutes":0}})", 0},
      {R"({"service":{"call_escalation_minutes":-3}})", -3},
      {R"({"service":{"call_escalation_minutes":10.0}})", 5},
      {R"({"service":{"call_escalation_minutes":"10"}})", 5},
      {R"({"service":{"call_escalation_minutes":null}})", 5},
      {R"({"service":{"call_escalation_minutes":true}})", 5},
      {R"({"service":{"call_escalation_minutes":1e1}})", 5},
      {R"({"service":{"call_escalation_minutes":9223372036854775808}})", 5},
      {R"({"service":{"call_escalation_minutes":9223372036854775807}})", 9223372036854775807},
      {R"({"service":{}})", 5},
      {R"({"service":3})", 5},
      {"illisible", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "no settings");
    test::run_sql(state(), "DELETE FROM app_settings");
    if (c.stored) test::store_settings(state(), c.stored);
    // The row was changed underneath the settings object, which has to read it again and not
    // answer with the previous case's delay.
    state().settings->invalidate();
    EXPECT_EQ(tables::escalate_due_calls(*state().pool, *state().settings, *clock, *state().events).minutes, c.minutes);
  }
}

TEST_F(ServerCallEscalation, ACallIsDueOnceItIsNMinutesOldToTheSecond) {
  struct Case {
    const char* stored;
    std::vector<int> ages;        // seconds, one call each
    std::vector<bool> escalated;  // by one pass at 10:00:00
  };
  // With the default of 5 minutes the limit is 300 seconds: 300 is due, 299 is not. A delay of 0
  // raises a call at once, though not one dated in the future. A negative delay raises nothing,
  // not even a call an hour old.
  const Case cases[] = {
      {nullptr, {300, 299, 3600}, {true, false, true}},
      {R"({"service":{"call_escalation_minutes":10}})", {600, 599, 300}, {true, false, false}},
      {R"({"service":{"call_escalation_minutes":0}})", {0, 1, -30}, {true, true, false}},
      {R"({"service":{"call_escalation_minutes":-3}})", {3600, 0}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "no settings");
    test::run_sql(state(), "DELETE FROM server_call_requests");
    test::run_sql(state(), "DELETE FROM app_settings");
    state().settings->invalidate();
    if (c.stored) test::store_settings(state(), c.stored);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.ages.size(); ++i) {
      const auto id = stored_call(c.ages[i]);
      if (c.escalated[i]) expected.push_back(id);
    }
    const auto escalated = pass();
    // Compared as sets because a pass goes oldest first, 3600 before 300, while the expected ids
    // are in order of creation.
    EXPECT_EQ(std::set<std::string>(escalated.begin(), escalated.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(stamped(), expected);
  }
}

TEST_F(ServerCallEscalation, EachCallIsRaisedOnceAndOnlyWhileNouveau) {
  // The one call due now. The next three are just as old, but their status or an existing stamp
  // rules them out.
  const auto due = stored_call(400, "nouveau", nullptr, "addition");
  stored_call(400, "vu");
  stored_call(400, "traite");
  stored_call(400, "nouveau", "2026-06-15T09:59:00Z");
  const auto later = stored_call(200);

  // Drops the events gathered so far, so that the next take holds only what the escalation sends.
  events.take();
  tables::escalate_server_calls(engine_env(state()));
  EXPECT_EQ(stamped(), (std::vector<std::string>{"call-001", "call-004"}));
  EXPECT_EQ(sql_text("SELECT escalated_at || ' ' || status FROM server_call_requests WHERE id = ?", due),
            "2026-06-15T10:00:00+00:00 nouveau");
  EXPECT_EQ(events.take(),
            (std::vector<json>{{{"event", "server_call.escalated"},
                                {"table_id", table.id},
                                {"data", {{"id", due}, {"reason", "addition"}, {"table_id", table.id}}}}}));

  // Two minutes on, the later call is 320 seconds old and past the 300-second limit. The third
  // pass finds nothing new, so the two passes together send one event.
  clock->advance(std::chrono::minutes(2));
  tables::escalate_server_calls(engine_env(state()));
  clock->advance(std::chrono::minutes(2));
  tables::escalate_server_calls(engine_env(state()));
  EXPECT_EQ(events.take(),
            (std::vector<json>{{{"event", "server_call.escalated"},
                                {"table_id", table.id},
                                {"data", {{"id", later}, {"reason", nullptr}, {"table_id", table.id}}}}}));
  // Two equal lines, one per raised call: the text names the configured delay and not the time
  // actually waited. No user is recorded.
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT action || ' ' || module || ' ' || COALESCE(user_id, '-') || ' ' || detail "
                             "FROM activity_log ORDER BY rowid"),
            std::vector<std::string>(
                2, "server_call.escalated service - table " + table.id + " : 5 min sans prise en charge"));
  // Raising leaves the status alone, so both raised calls and the one planted with a stamp are
  // still 'nouveau'.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM server_call_requests WHERE status = 'nouveau'"), 3);
}

// A call marked or raised between the pass's selection and its stamp is left alone.
TEST_F(ServerCallEscalation, TheStampTakesOnlyACallStillDue) {
  const auto seen_meanwhile = stored_call(400);
  const auto raised_meanwhile = stored_call(400);
  const auto untouched = stored_call(400);
  // Runs the selection on its own, so the changes below fall between it and the stamping, as they
  // could in a real pass.
  auto due = tables::due_calls(*state().pool, *clock, 5);
  ASSERT_EQ(due.size(), 3u);
  ASSERT_EQ(
      client.send_json("PATCH", "/api/server-calls/" + seen_meanwhile, json{{"status", "vu"}}, as("serveur")).status,
      200u);
  test::run_sql(state(), "UPDATE server_call_requests SET escalated_at = '2026-06-15T09:59:59Z' WHERE id = ?",
                raised_meanwhile);
  std::vector<std::string> stamped_now;
  for (auto& call : due) {
    // The selected list is out of date by now. The stamp has to test the row again, and its result
    // tells whether it took the call.
    if (tables::stamp_escalation(*state().pool, *clock, *state().events, call, 5)) stamped_now.push_back(call.id);
  }
  EXPECT_EQ(stamped_now, std::vector<std::string>{untouched});
  // The stamp set in the meantime is kept, not overwritten with the clock's 10:00:00.
  EXPECT_EQ(sql_text("SELECT escalated_at FROM server_call_requests WHERE id = ?", raised_meanwhile),
            "2026-06-15T09:59:59Z");
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log WHERE action = 'server_call.escalated'"), 1);
}

TEST_F(ServerCallEscalation, APassRaisesTheHundredOldestDueCalls) {
  std::vector<std::string> oldest_first;
  // Ages 1300 down to 1171 make 130 calls, all well past 300 seconds and stored oldest first. The
  // first pass takes 100, the second the remaining 30, and the third finds none.
  for (int age = 1300; age > 1170; --age) oldest_first.push_back(stored_call(age));
  EXPECT_EQ(pass(), std::vector<std::string>(oldest_first.begin(), oldest_first.begin() + 100));
  EXPECT_EQ(pass(), std::vector<std::string>(oldest_first.begin() + 100, oldest_first.end()));
  EXPECT_TRUE(pass().empty());
}

// The program's loops include the escalation, whose first pass runs as soon as it starts.
TEST_F(ServerCallEscalation, OverdueCallsAreRaisedAtStartUp) {
  const auto overdue = stored_call(3600);
  const auto event = test::first_event_of_loops(server);
  // Fatal, because the pointer is dereferenced next.
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->event, "server_call.escalated");
  EXPECT_EQ(event->data["id"], overdue);
}

}  // namespace
}  // namespace zel
