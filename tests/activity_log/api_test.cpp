/*
 * Drives the activity list and its purge over HTTP, against four rows that SetUp stores with known
 * ids and times. The filter tests compare the ids a query returns, in reply order, and the limit
 * test swaps the four rows for 5100 generated ones. The rest settles who may read or purge, and
 * that a purge leaves a single row recording itself.
 */
#include <gtest/gtest.h>

#include "support/report_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ActivityLogApi : public test::ReportFixture {
 protected:
  void SetUp() override {
    other_id = test::add_staff(server.state(), {.name = "Awa", .role = "serveur"});
    entry("a1", admin_id, "order.created", "orders", "CMD-000001", "2026-03-05T10:00:00+00:00");
    entry("a2", other_id, "payment.created", "payments", "NULL", "2026-03-05T23:59:59.500+00:00");
    entry("a3", "NULL", "activity.cleared", "activity", "3 entree(s) supprimee(s)", "2026-03-06T00:00:00+00:00");
    entry("a4", other_id, "order_x", "orders", "table 4", "2026-03-06T12:00:00+00:00");
  }
  // The text "NULL" for user or detail is stored as SQL NULL by NULLIF, since the parameters are
  // plain strings.
  void entry(const std::string& id, const std::string& user, const std::string& action, const std::string& module,
             const std::string& detail, const std::string& at_text) {
    sql("INSERT INTO activity_log (id, user_id, action, module, detail, device, created_at) "
        "VALUES (?, NULLIF(?, 'NULL'), ?, ?, NULLIF(?, 'NULL'), NULL, ?)",
        id, user, action, module, detail, at_text);
  }
  // The query is appended as it stands, so it carries its own "?" and percent-encoding.
  std::vector<std::string> ids(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& row : get("/api/activity" + query)) out.push_back(row["id"]);
    return out;
  }
  std::string other_id;
};

TEST_F(ActivityLogApi, FiltersLatestFirst) {
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // Bounds behave as text comparisons: "2026-03-05T10:00:00+00:00" sorts after "2026-03-05", so a
  // bare day in "to" leaves that day out, and a2 at 23:59:59.500 is past a bound of 23:59:59. In
  // q, "_" and "%" act as wildcards: "order_" finds a1 through "order." although it holds no
  // underscore. An empty q filters nothing, while an empty user_id or module matches no row.
  const std::vector<Case> cases = {
      {"", {"a4", "a3", "a2", "a1"}},
      {"?user_id=" + other_id, {"a4", "a2"}},
      {"?user_id=", {}},
      {"?module=orders", {"a4", "a1"}},
      {"?module=", {}},
      {"?from=2026-03-06", {"a4", "a3"}},
      {"?to=2026-03-05", {}},
      {"?to=2026-03-05T23:59:59", {"a1"}},
      {"?from=2026-03-05T00:00:00&to=2026-03-05T23:59:59", {"a1"}},
      {"?q=CLEARED", {"a3"}},
      {"?q=order_", {"a4", "a1"}},
      {"?q=table", {"a4"}},
      {"?q=", {"a4", "a3", "a2", "a1"}},
      {"?q=%25entree", {"a3"}},
      {"?module=orders&user_id=" + other_id + "&q=x", {"a4"}},
      {"?unknown=1", {"a4", "a3", "a2", "a1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(c.query), c.ids);
  }
  EXPECT_EQ(get("/api/activity?module=activity", admin).body,
            R"([{"id":"a3","user_id":null,"action":"activity.cleared","module":"activity",)"
            R"x("detail":"3 entree(s) supprimee(s)","device":null,"created_at":"2026-03-06T00:00:00+00:00"}])x");
}

TEST_F(ActivityLogApi, LimitIsASignedDecimalElseThreeHundred) {
  // The number is padded to six digits so that text order follows it up to e5100. With 5100 rows,
  // more than the limit of 5000 tried below, an unlimited reply stands out.
  sql("DELETE FROM activity_log; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5100) "
      "INSERT INTO activity_log (id, action, module, created_at) "
      "SELECT 'e' || i, 'x', 'm', printf('2026-03-05T%06d', i) FROM n");
  struct Case {
    const char* query;
    std::size_t count;
  };
  // A leading "+" (%2B) is read, a leading space (%20) is not. A negative limit lifts the cap,
  // down to the smallest signed 64-bit value; a number beyond that range falls back to 300.
  const std::vector<Case> cases = {
      {"", 300},
      {"?limit=abc", 300},
      {"?limit=", 300},
      {"?limit=2.5", 300},
      {"?limit=%202", 300},
      {"?limit=0", 0},
      {"?limit=2", 2},
      {"?limit=%2B2", 2},
      {"?limit=5000", 5000},
      {"?limit=-1", 5100},
      {"?limit=99999999999999999999", 300},
      {"?limit=-9223372036854775808", 5100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(get(std::string("/api/activity") + c.query).size(), c.count);
  }
  EXPECT_EQ(ids("?limit=2"), (std::vector<std::string>{"e5100", "e5099"}));
}

TEST_F(ActivityLogApi, WhoMayListAndWhoMayPurge) {
  struct Case {
    const char* role;
    unsigned list;
    unsigned purge;
  };
  const std::vector<Case> cases = {
      {"gerant", 200, 403}, {"chef_service", 403, 403}, {"serveur", 403, 403}, {"caissier", 403, 403}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const auto headers = test::new_staff_session(server.state(), c.role);
    EXPECT_EQ(get("/api/activity", headers).status, c.list);
    const auto purge = client.request("DELETE", "/api/activity", "", headers);
    EXPECT_EQ(purge.status, c.purge);
    if (c.purge == 403) {
      EXPECT_EQ(purge.body, R"({"error":"action non autorisee pour ce role"})");
    }
  }
  EXPECT_EQ(get("/api/activity", {}).status, 401u);
  EXPECT_EQ(client.request("DELETE", "/api/activity").status, 401u);
  // The refused purges deleted nothing and added no row of their own.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "4");
}

TEST_F(ActivityLogApi, APurgeLeavesOneRowNamingTheAdministrator) {
  struct Case {
    const char* name;
    const char* deleted;
  };
  // The cases share one log and depend on their order: the first purge removes the four stored
  // rows and leaves its own, which the second counts as 1. A purge counts before it writes its
  // row, so an emptied log gives 0.
  for (const Case& c : {Case{"four rows", "4"}, Case{"the purge's own row", "1"}, Case{"an empty log", "0"}}) {
    SCOPED_TRACE(c.name);
    if (std::string(c.deleted) == "0") sql("DELETE FROM activity_log");
    const auto reply = client.request("DELETE", "/api/activity", "", admin);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, std::string(R"({"deleted":)") + c.deleted + R"(,"ok":true})");
    const auto rows = get("/api/activity");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["user_id"], admin_id);
    EXPECT_EQ(rows[0]["action"], "activity.cleared");
    EXPECT_EQ(rows[0]["module"], "activity");
    EXPECT_EQ(rows[0]["detail"], std::string(c.deleted) + " entree(s) supprimee(s)");
    EXPECT_EQ(rows[0]["device"], nullptr);
  }
}

}  // namespace
}  // namespace zel
