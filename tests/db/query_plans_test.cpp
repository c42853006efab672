#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/statement.hpp"
#include "support/floor.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

// The tables whose rows grow with the restaurant's history or menu.
const std::set<std::string> kGrowing = {"orders", "order_items", "menu_item_options", "payments", "feedback_entries"};

// Every SQL text prepared on any connection of the pool, as the statement caches hold them.
std::set<std::string> prepared_statements(db::Pool& pool) {
  std::vector<db::Connection> all;
  for (std::size_t i = 0; i < pool.options().max_connections; ++i) all.push_back(pool.acquire());
  std::set<std::string> texts;
  for (auto& connection : all) {
    sqlite3* handle = connection.db().getHandle();
    for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(handle, statement)) {
      texts.insert(sqlite3_sql(statement));
    }
  }
  return texts;
}

// The growing tables a statement reads, by the names and aliases its plan may give them.
std::map<std::string, std::string> growing_names(const std::string& sql) {
  static const std::regex source(R"((?:FROM|JOIN)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)", std::regex::icase);
  static const std::set<std::string> keywords = {"WHERE", "ON",    "JOIN", "LEFT",  "INNER", "CROSS", "ORDER",
                                                 "GROUP", "LIMIT", "AND",  "USING", "SET",   "VALUES"};
  std::map<std::string, std::string> names;
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), source); it != std::sregex_iterator(); ++it) {
    const std::string table = (*it)[1];
    if (!kGrowing.contains(table)) continue;
    names[table] = table;
    std::string alias = (*it)[2];
    std::string upper = alias;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!alias.empty() && !keywords.contains(upper)) names[alias] = table;
  }
  return names;
}

// The plan's lines that read a growing table whole: a plain scan or one of a covering index.
// A walk of an index in its order ("SCAN o USING INDEX ...") stops at the statement's LIMIT.
std::vector<std::string> full_scans(db::Database& db, const std::string& sql) {
  const auto names = growing_names(sql);
  std::vector<std::string> found;
  if (names.empty()) return found;
  static const std::regex scan(R"(^SCAN (\w+)(.*)$)");
  for (const auto& detail : db::query_all(db, ("EXPLAIN QUERY PLAN " + sql).c_str(),
                                          [](const db::Row& row) { return row.get<std::string>("detail"); })) {
    std::smatch m;
    if (!std::regex_match(detail, m, scan) || !names.contains(m[1])) continue;
    const std::string rest = m[2];
    if (rest.find("USING INDEX") == std::string::npos) found.push_back(detail);
  }
  return found;
}

// The reads whose cost must not grow with the history: the order list, the table board, the
// waiters' grid, the guest page with its menu, the menu tree, the day's figures and an order's
// feedback, which every guest's rating checks first.
TEST(QueryPlans, NoReadOfTheListedPagesScansAGrowingTable) {
  test::TestServer server;
  const auto& state = server.state();
  const auto zone = test::add_zone(state, "Salle");
  const auto table = test::add_table(state, zone, "1");
  test::add_order(state, table.id, "sent", "2026-12-15T10:00:00+00:00", 12);
  const auto admin = test::new_staff_session(state, "admin");
  auto client = server.client();
  const auto before = prepared_statements(*state.pool);

  for (const char* target :
       {"/api/orders?limit=50", "/api/tables", "/api/server/tables", "/api/menu", "/api/day-closure/preview"}) {
    SCOPED_TRACE(target);
    const auto r = client.get(target, admin);
    EXPECT_EQ(r.status, 200u) << r.body;
  }
  EXPECT_EQ(client.get("/api/client/table/" + table.qr_token).status, 200u);
  EXPECT_EQ(client.get("/api/client/feedback/" + table.id).status, 200u);

  const auto after = prepared_statements(*state.pool);
  auto connection = state.pool->acquire();
  std::size_t checked = 0;
  for (const auto& sql : after) {
    if (before.contains(sql) || growing_names(sql).empty()) continue;
    SCOPED_TRACE(sql);
    ++checked;
    EXPECT_EQ(full_scans(connection.db(), sql), std::vector<std::string>{});
  }
  EXPECT_GE(checked, 10u);
}

}  // namespace
}  // namespace zel
