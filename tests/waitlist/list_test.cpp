/*
 * Reads the waitlist over HTTP as staff and as a guest without login, and checks order, filter,
 * cap, access by role and the fields a ticket hides. Entries are written straight into the table
 * with chosen statuses and creation times, or created by a request when the full reply matters.
 * Replies are then compared with literal ids or with SQL run on the same rows.
 */
#include <string>
#include <vector>

#include "waitlist/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class WaitlistList : public WaitlistTest {
 protected:
  // Keeps the order of the reply, which the callers compare. The status is checked with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::vector<std::string> ids(const std::string& target) {
    const auto r = get(target, staff);
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> out;
    for (const auto& entry : r.json()) out.push_back(entry["id"].get<std::string>());
    return out;
  }
};

TEST_F(WaitlistList, ActiveOnlyOldestFirstElseTheWholeListNewestFirst) {
  EXPECT_EQ(ids("/api/waitlist?active_only=1"), std::vector<std::string>{});
  EXPECT_EQ(ids("/api/waitlist"), std::vector<std::string>{});
  const std::vector<std::string> statuses = {"waiting", "table_expected_soon", "called", "table_assigned", "seated",
                                             "absent",  "cancelled",           "expired"};
  std::vector<std::string> all;
  // Each id is its own status and the index is the minute: "waiting" is created at 09:00,
  // "expired" at 09:07. Inserting at the front leaves `all` newest first.
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const auto id = statuses[i];
    entry_row(id, statuses[i], "2026-06-15T09:0" + std::to_string(i) + ":00Z");
    all.insert(all.begin(), id);
  }
  EXPECT_EQ(ids("/api/waitlist?active_only=1"),
            (std::vector<std::string>{"waiting", "table_expected_soon", "called", "table_assigned"}));
  // The filter needs the exact value 1; other values, an empty one or another parameter give the
  // whole list, not an error.
  for (const auto* target : {"/api/waitlist", "/api/waitlist?active_only=true", "/api/waitlist?active_only=0",
                             "/api/waitlist?active_only=", "/api/waitlist?other=1"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ids(target), all);
  }
}

TEST_F(WaitlistList, TheWholeListKeepsThe200NewestTheActiveOneThe200Oldest) {
  for (int i = 0; i < 250; ++i) {
    const auto n = std::to_string(1000 + i);
    // These texts are distinct but do not rise with i: 99 gives T01:99Z and 100 gives T01:00Z. The
    // expected ends below are therefore looked up by created_at instead of being worked out from
    // i.
    entry_row("e" + n, "waiting", "2026-06-15T0" + std::to_string(i / 60 % 10) + ":" + n.substr(2) + "Z");
  }
  const auto recent = ids("/api/waitlist");
  ASSERT_EQ(recent.size(), 200u);
  EXPECT_EQ(recent.front(), sql_text("SELECT id FROM waitlist_entries ORDER BY created_at DESC LIMIT 1"));
  // OFFSET 199 is the 200th row, the last that fits under the cap.
  EXPECT_EQ(recent.back(), sql_text("SELECT id FROM waitlist_entries ORDER BY created_at DESC LIMIT 1 OFFSET 199"));
  const auto active = ids("/api/waitlist?active_only=1");
  ASSERT_EQ(active.size(), 200u);
  EXPECT_EQ(active.front(), sql_text("SELECT id FROM waitlist_entries ORDER BY created_at ASC LIMIT 1"));
  EXPECT_EQ(active.back(), sql_text("SELECT id FROM waitlist_entries ORDER BY created_at ASC LIMIT 1 OFFSET 199"));
}

TEST_F(WaitlistList, OnlyServiceStaffList) {
  struct Case {
    const char* role;
    unsigned status;
  };
  for (const auto& c : std::vector<Case>{{"admin", 200},
                                         {"gerant", 200},
                                         {"chef_service", 200},
                                         {"serveur", 200},
                                         {"caissier", 403},
                                         {"chef_cuisine", 403},
                                         {"livreur", 403}}) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(get("/api/waitlist", new_staff_session(state(), c.role)).status, c.status);
  }
  const auto r = get("/api/waitlist", {});
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.json(), json({{"error", "non autorise"}}));
}

TEST_F(WaitlistList, TheTicketNeedsNoLoginAndHidesThePersonalFields) {
  const auto created =
      post("/api/waitlist",
           {{"guest_name", "Ana"}, {"phone", "0612"}, {"guest_count", 2}, {"accessibility_needs", "x"}}, staff)
          .json();
  const auto id = created["id"].get<std::string>();
  for (const auto* status : {"waiting", "seated", "cancelled", "expired"}) {
    SCOPED_TRACE(status);
    // Written by SQL so that no other field moves and the creation reply still serves as the
    // expected ticket.
    sql("UPDATE waitlist_entries SET status = ? WHERE id = ?", std::string(status), id);
    const auto r = get("/api/waitlist/" + id + "/ticket", {});
    ASSERT_EQ(r.status, 200u) << r.body;
    auto expected = created;
    expected["status"] = status;
    expected["phone"] = nullptr;
    expected["accessibility_needs"] = nullptr;
    EXPECT_EQ(r.json(), expected);
    // Hidden fields stay in the ticket as null, so they still count among the 16 members.
    EXPECT_EQ(nlohmann::ordered_json::parse(r.body).size(), 16u);
  }
  const auto listed = get("/api/waitlist", staff).json();
  EXPECT_EQ(listed[0]["phone"], "0612");
  const auto missing = get("/api/waitlist/inconnue/ticket", {});
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.json(), json({{"error", "entree de liste d'attente introuvable"}}));
}

}  // namespace
}  // namespace zel::test
