/*
 * Changes the status of one waitlist entry through the general status request and through the
 * absent request, and checks what each leaves behind. Every test starts with a freshly joined
 * entry and no pending events. After the requests, the history rows, the published events and the
 * table offer are compared with what the change should have caused.
 */
#include <string>
#include <vector>

#include "waitlist/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class WaitlistStatus : public WaitlistTest {
 protected:
  void SetUp() override {
    WaitlistTest::SetUp();
    id = join();
    events.take();
  }
  // One text per row, as from>to:reason:user, in order of insertion. A null reason reads NULL and
  // an empty one reads as nothing, so the two can be told apart.
  std::vector<std::string> history() {
    return sql_column(state(),
                      "SELECT coalesce(from_status, '-') || '>' || to_status || ':' || coalesce(reason, 'NULL') || ':' "
                      "|| coalesce(changed_by_user_id, 'NULL') FROM waitlist_status_history WHERE waitlist_entry_id = "
                      "? ORDER BY rowid",
                      id);
  }
  std::string id;
};

TEST_F(WaitlistStatus, RefusalsInTheOrderOfTheirChecks) {
  struct Case {
    const char* name;
    std::string entry;
    json body;
    unsigned status;
    std::string error;
  };
  // The status must match exactly, without trimming or folding of case. The unknown entry with a
  // bad status gets 400, so the status is checked before the entry is looked up.
  const std::vector<Case> cases = {
      {"capital letter", "self", {{"status", "Called"}}, 400, "statut invalide"},
      {"trailing blank", "self", {{"status", "called "}}, 400, "statut invalide"},
      {"unknown entry, bad status", "inconnue", {{"status", "nope"}}, 400, "statut invalide"},
      {"unknown entry", "inconnue", {{"status", "called"}}, 404, "entree de liste d'attente introuvable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = set_status(c.entry == "self" ? id : c.entry, c.body);
    ASSERT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
  }
  const auto only_reason = set_status(id, {{"reason", "x"}});
  EXPECT_TRUE(only_reason.status == 400 || only_reason.status == 422) << only_reason.status;
  const auto caissier = new_staff_session(state(), "caissier");
  EXPECT_EQ(set_status(id, {{"status", "called"}}, caissier).status, 403u);
  EXPECT_EQ(post("/api/waitlist/" + id + "/absent", json::object(), caissier).status, 403u);
  EXPECT_EQ(set_status(id, {{"status", "called"}}, {{"Authorization", "Bearer x"}}).status, 401u);
  // Empty after all the refusals, which also shows that joining writes no history row.
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(events.take().empty());
}

TEST_F(WaitlistStatus, EachChangeLeavesAHistoryRowAndItsEvents) {
  struct Step {
    json body;
    std::string called_at;  // after the change
    std::vector<std::string> events;
  };
  // The clock moves one minute per step. called_at is renewed by each change to "called", even
  // from "called" itself (10:01, then 10:02), and keeps 10:02 through the later steps. An ended
  // entry may go back to waiting.
  const std::vector<Step> steps = {
      {{{"status", "called"}}, "2026-06-15T10:01:00+00:00", {"waitlist.entry.updated", "waitlist.entry.called"}},
      {{{"status", "called"}, {"reason", ""}},
       "2026-06-15T10:02:00+00:00",
       {"waitlist.entry.updated", "waitlist.entry.called"}},
      {{{"status", "waiting"}, {"reason", nullptr}}, "2026-06-15T10:02:00+00:00", {"waitlist.entry.updated"}},
      {{{"status", "seated"}, {"reason", "venu"}}, "2026-06-15T10:02:00+00:00", {"waitlist.entry.updated"}},
      {{{"status", "waiting"}}, "2026-06-15T10:02:00+00:00", {"waitlist.entry.updated"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.body.dump());
    clock->advance(std::chrono::minutes(1));
    const auto r = set_status(id, step.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["status"], step.body["status"]);
    EXPECT_EQ(r.json()["called_at"], step.called_at);
    const auto sent = events.take();
    std::vector<std::string> names;
    for (const auto& event : sent) {
      names.push_back(event["event"].get<std::string>());
      // Subscribers get the same entry as the caller, so neither has to read it again.
      EXPECT_EQ(event["data"], r.json());
      EXPECT_EQ(event["table_id"], nullptr);
    }
    EXPECT_EQ(names, step.events);
  }
  // An empty reason is stored as empty, while a null or missing one is stored as null.
  EXPECT_EQ(history(), (std::vector<std::string>{"waiting>called:NULL:" + staff_id, "called>called::" + staff_id,
                                                 "called>waiting:NULL:" + staff_id, "waiting>seated:venu:" + staff_id,
                                                 "seated>waiting:NULL:" + staff_id}));
  const auto active = get("/api/waitlist?active_only=1", staff).json();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0]["id"], id);
}

TEST_F(WaitlistStatus, OnlyTheAbsentOperationLapsesTheOffer) {
  add_table("t1", 4);
  ASSERT_EQ(assign(id, "t1").status, 200u);
  // Setting the status alone leaves the offer active, so the table stays claimed.
  ASSERT_EQ(set_status(id, {{"status", "absent"}}).status, 200u);
  EXPECT_EQ(offer_status(id), "active");
  events.take();
  // The second round finds the entry absent and the offer expired, and still answers 200 with one
  // event.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto r = absent(id);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json(), json({{"ok", true}}));
    EXPECT_EQ(offer_status(id), "expired");
    EXPECT_EQ(entry_status(id), "absent");
    EXPECT_EQ(events.take_names(), std::vector<std::string>{"waitlist.entry.updated"});
  }
  const auto rows = history();
  ASSERT_GE(rows.size(), 2u);
  // The absent request writes its own reason, and adds a row even when the status does not change.
  EXPECT_EQ(rows.back(), "absent>absent:client ne s'est pas presente:" + staff_id);
  const auto missing = absent("inconnue");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.json(), json({{"error", "entree de liste d'attente introuvable"}}));
}

}  // namespace
}  // namespace zel::test
