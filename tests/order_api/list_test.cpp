/*
 * Tests how orders are listed: filters, sorting, paging, the bound on rows, the fields of a listed
 * order and the counter's own list. The constructor stores five orders directly, so dates,
 * statuses and totals are fixed. Their numbers end in 1 to 5 in order of creation, and numbers
 * turns a reply into those digits, so one short string shows both which orders came back and in
 * what order.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

class OrderList : public test::OrderApiTest {
 public:
  // The totals all differ and do not follow the dates, so sorting by total cannot be mistaken for
  // sorting by creation.
  OrderList() {
    stored("CMD-000001", t1.id, "draft", "dine_in", "2026-06-14T09:00:00+00:00", 10);
    stored("CMD-000002", "", "sent", "takeaway", "2026-06-14T23:30:00+00:00", 30);
    stored("CMD-000003", t2.id, "paid", "dine_in", "2026-06-15T08:00:00+00:00", 20);
    stored("CMD-000104", "", "cancelled", "delivery", "2026-06-15T09:00:00+00:00", 5);
    stored("CMD-000105", "", "ready", "takeaway", "2026-06-15T09:30:00+00:00", 40);
  }
  void stored(const std::string& number, const std::string& table_id, const std::string& status,
              const std::string& type, const std::string& created_at, double total) {
    auto connection = state().pool->acquire();
    // NULLIF turns an empty table_id into NULL, so an empty string stands for an order without a
    // table.
    db::exec(connection.db(),
             "INSERT INTO orders (id, order_number, table_id, source, status, order_type, total, created_at, "
             "updated_at) VALUES (?, ?, NULLIF(?, ''), 'serveur', ?, ?, ?, ?, ?)",
             new_id(), number, table_id, status, type, total, created_at, created_at);
  }
  // The numbers' last digits, in the order of the reply.
  std::string numbers(const std::string& target) {
    const auto r = client.get(target, as("caissier"));
    EXPECT_EQ(r.status, 200u) << r.body;
    std::string out;
    // One digit per order is enough because the five numbers end differently; an order added here
    // needs its own last digit.
    for (const auto& order : r.json()) out += order["order_number"].get<std::string>().back();
    return out;
  }
};

TEST_F(OrderList, FiltersSortAndPages) {
  struct Case {
    std::string query;
    std::string numbers;
  };
  // Without a sort the newest comes first. An empty from or q filters nothing, while an empty
  // status, table_id, order_type or to matches nothing. Dates compare as text, so to=2026-06-14
  // leaves out that day's orders, whose longer timestamps sort after it. In q, % and _ act as
  // wildcards. Of a repeated parameter the last one counts. A limit that is no whole number falls
  // back to the default, and a bad or negative offset to none.
  const std::vector<Case> cases = {
      {"", "54321"},
      {"status=sent", "2"},
      {"status=", ""},
      {"status=served", ""},
      {"status=nope", ""},
      {"table_id=" + t1.id, "1"},
      {"table_id=", ""},
      {"order_type=takeaway", "52"},
      {"order_type=", ""},
      {"from=2026-06-15", "543"},
      {"from=", "54321"},
      {"to=2026-06-14", ""},
      {"to=", ""},
      {"from=2026-06-14T00:00:00&to=2026-06-14T23:59:59", "21"},
      {"q=00010", "54"},
      {"q=cmd-000001", "1"},
      {"q=", "54321"},
      {"q=%25", "54321"},
      {"q=0_0", "54321"},
      {"q=x'", ""},
      {"q=%ZZ", ""},
      {"status=sent&order_type=takeaway", "2"},
      {"status=paid&status=sent", "2"},
      {"unknown=1", "54321"},
      {"sort=total_asc", "41325"},
      {"sort=total_desc", "52314"},
      {"sort=created_at_asc", "12345"},
      {"sort=TOTAL_ASC", "54321"},
      {"limit=2", "54"},
      {"limit=%2B2", "54"},
      {"limit=+2", "54321"},  // a blank, as forms write it
      {"limit=2&offset=2", "32"},
      {"limit=0", ""},
      {"limit=-1", "54321"},
      {"limit=abc", "54321"},
      {"limit=%ZZ", "54321"},
      {"limit=", "54321"},
      {"limit=-", "54321"},
      {"limit=2.0", "54321"},
      {"limit=99999999999999999999", "54321"},
      {"offset=3", "21"},
      {"offset=-2", "54321"},
      {"offset=x", "54321"},
      {"limit=1&offset=1&sort=total_desc&order_type=takeaway", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(numbers("/api/orders?" + c.query), c.numbers);
  }
}

// One list reads at most 5000 rows, whatever limit the screen asks for.
TEST_F(OrderList, ALimitPastTheBoundOrBelowZeroReadsTheBound) {
  // With the five orders of the fixture this makes 5005 rows, enough for a limit of 5001 to show
  // whether the bound holds.
  test::run_sql(state(),
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO orders (id, order_number, source, created_at, updated_at) "
                "SELECT 'bulk' || i, 'BULK-' || i, 'serveur', 't0', 't0' FROM n");
  struct Case {
    const char* limit;
    std::size_t rows;
  };
  // No limit gives 200 rows and zero gives none, while a negative one counts as asking for the
  // most.
  const Case cases[] = {{"", 200},
                        {"?limit=0", 0},
                        {"?limit=5000", 5000},
                        {"?limit=5001", 5000},
                        {"?limit=-1", 5000},
                        {"?limit=9223372036854775807", 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto r = client.get(std::string("/api/orders") + c.limit, as("caissier"));
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.json().size(), c.rows);
  }
}

TEST_F(OrderList, TheReplyHoldsOrdersWithoutTheirLines) {
  const auto r = client.get("/api/orders?q=000001", as("livreur"));
  ASSERT_EQ(r.status, 200u);
  // ordered_json keeps the keys as the reply wrote them; plain json sorts them, and the check that
  // id comes first would then fail.
  const auto order = nlohmann::ordered_json::parse(r.body).at(0);
  EXPECT_EQ(order.size(), 20u);
  EXPECT_EQ(order.begin().key(), "id");
  EXPECT_FALSE(order.contains("items"));
}

TEST_F(OrderList, TheCounterHoldsOpenOrdersWithoutATableOldestFirst) {
  // Orders 2, 4 and 5 have no table, but 4 is cancelled, so 2 and 5 remain, the older first.
  EXPECT_EQ(numbers("/api/orders/counter"), "25");
  const auto moved = client.get("/api/orders?q=000002", as("admin")).json()[0]["id"].get<std::string>();
  // Once order 2 has a table it leaves the counter's list, although its status did not change.
  ASSERT_EQ(call("POST", "/api/orders/" + moved + "/transfer-table", {{"table_id", t2.id}}, as("admin")).status, 200u);
  EXPECT_EQ(numbers("/api/orders/counter"), "5");
}

}  // namespace
}  // namespace zel
