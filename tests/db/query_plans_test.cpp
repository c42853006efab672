#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "support/every_connection.hpp"
#include "support/floor.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using test::for_each_connection;

// The tables whose rows grow with the restaurant's history or menu.
const std::set<std::string> kGrowing = {
    "orders",          "order_items",      "menu_item_options",       "payments",        "order_status_history",
    "delivery_orders", "waitlist_entries", "delivery_status_history", "feedback_entries"};

// Every SQL text prepared on any connection of the pool, as the statement caches hold them.
std::set<std::string> prepared_statements(db::Pool& pool) {
  std::set<std::string> texts;
  for_each_connection(pool, [&](sqlite3* handle) {
    for (sqlite3_stmt* statement = sqlite3_next_stmt(handle, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(handle, statement)) {
      texts.insert(sqlite3_sql(statement));
    }
  });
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

// The plan's lines that read a growing table whole: a plain scan, a walk of a whole index
// without a LIMIT to stop it, or one of a covering index. A partial index holds only the rows
// still in play.
std::vector<std::string> full_scans(db::Database& db, const std::string& sql) {
  const auto names = growing_names(sql);
  std::vector<std::string> found;
  if (names.empty()) return found;
  std::set<std::string> partial_indexes;
  for (const auto& table : kGrowing) {
    for (auto& name : db::query_all(db, "SELECT name FROM pragma_index_list(?) WHERE partial = 1",
                                    db::column<std::string>("name"), table)) {
      partial_indexes.insert(std::move(name));
    }
  }
  static const std::regex scan(R"(^SCAN (\w+)(?: USING (COVERING )?INDEX (\w+))?.*$)");
  static const std::regex limit(R"(\bLIMIT\b)", std::regex::icase);
  const bool limited = std::regex_search(sql, limit);
  for (const auto& detail :
       db::query_all(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), db::column<std::string>("detail"))) {
    std::smatch m;
    if (!std::regex_match(detail, m, scan) || !names.contains(m[1])) continue;
    if (partial_indexes.contains(m[3])) continue;
    const bool ordered_walk = m[3].matched && !m[2].matched;
    if (!(ordered_walk && limited)) found.push_back(detail);
  }
  return found;
}

// The VM steps of the statements run on the pool's connections while it lives.
class StepCounter {
 public:
  explicit StepCounter(db::Pool& pool) : pool_(pool) {
    for_each_connection(pool_, [this](sqlite3* handle) {
      sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, &StepCounter::on_statement_end, this);
    });
  }
  ~StepCounter() {
    for_each_connection(pool_, [](sqlite3* handle) { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
  }
  StepCounter(const StepCounter&) = delete;
  StepCounter& operator=(const StepCounter&) = delete;

  std::int64_t take() { return steps_.exchange(0); }

 private:
  static int on_statement_end(unsigned, void* self, void* statement, void*) {
    static_cast<StepCounter*>(self)->steps_ +=
        sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
  }

  db::Pool& pool_;
  std::atomic<std::int64_t> steps_{0};
};

// Today's floor: an order open at a table, one to take away, a delivery on the road with its
// driver, two parties waiting and a booking; then past days' history that only grows.
class QueryPlans : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto zone = test::add_zone(state(), "Salle");
    table_ = test::add_table(state(), zone, "1");
    livreur_id_ = test::add_staff(state(), {.name = "Rado", .role = "livreur"});
    sql("INSERT INTO menu_categories (id, name) VALUES ('qp-c', 'Plats')");
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('qp-m', 'qp-c', 'Mafe', 10, 't0')");
    sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) VALUES "
        "('qp-o', 'qp-m', 'Piment', 'sauce', 0.5, 0)");
    sql("INSERT INTO delivery_drivers (id, name, user_id, created_at, updated_at) VALUES ('qp-d', 'Rado', ?, 't0', "
        "'t0')",
        livreur_id_);
    test::add_order(state(), table_.id, "sent", "2026-12-15T11:00:00+00:00", 12);
    sql("INSERT INTO orders (id, order_number, source, status, order_type, created_at, updated_at) VALUES "
        "('qp-take', 'CMD-T', 'caisse', 'preparing', 'takeaway', '2026-12-15T11:10:00+00:00', 't0'), "
        "('qp-deliv', 'CMD-D', 'caisse', 'ready', 'delivery', '2026-12-15T11:20:00+00:00', 't0')");
    sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
        "created_at) SELECT id || '-i', id, 'qp-m', 'Mafe', 10, 1, 'pending', created_at FROM orders");
    sql("INSERT INTO delivery_orders (id, order_id, driver_id, delivery_status, created_at, updated_at) VALUES "
        "('qp-ticket', 'qp-deliv', 'qp-d', 'sortie', '2026-12-15T11:20:00+00:00', 't0')");
    sql("INSERT INTO waitlist_entries (id, public_number, guest_count, status, created_at) VALUES "
        "('qp-w1', 'A01', 2, 'waiting', '2026-12-15T11:00:00+00:00'), "
        "('qp-w2', 'A02', 4, 'called', '2026-12-15T11:05:00+00:00')");
    sql("INSERT INTO reservations (id, client_name, client_phone, reservation_date, reservation_time, created_at, "
        "updated_at) VALUES ('qp-r', 'Ana', '034', '2026-12-15', '20:00', 't0', 't0')");
  }

  // Paid orders `from` to `to` (exclusive), one every ten minutes back from a year ago, each with
  // its line, payment and passage to paid; one in two a delivered delivery of the driver. Parties
  // seated as long ago.
  void add_history(int from, int to) {
    const auto range = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                       " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(to - 1) + ") ";
    const std::string at = "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-12-15', '-' || (i * 10) || ' minutes') AS at";
    sql(range +
            "INSERT INTO orders (id, order_number, table_id, source, status, total, order_type, created_at, "
            "updated_at) SELECT 'h' || i, 'H' || i, CASE WHEN i % 2 = 0 THEN ? END, 'caisse', 'paid', 10, CASE WHEN i "
            "% 2 = 0 THEN 'dine_in' ELSE 'delivery' END, at, at FROM (SELECT i, " +
            at + " FROM n)",
        table_.id);
    sql(range + "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, " +
        "status, created_at) SELECT 'h' || i || '-i', 'h' || i, 'qp-m', 'Mafe', 10, 1, 'served', at FROM (SELECT i, " +
        at + " FROM n)");
    sql(range + "INSERT INTO payments (id, order_id, method, amount, created_at) SELECT 'h' || i || '-p', 'h' || i, " +
        "'especes', 10, at FROM (SELECT i, " + at + " FROM n)");
    sql(range + "INSERT INTO order_status_history (id, order_id, from_status, to_status, created_at) SELECT 'h' || " +
        "i || '-s', 'h' || i, 'served', 'paid', at FROM (SELECT i, " + at + " FROM n)");
    sql(range + "INSERT INTO delivery_orders (id, order_id, driver_id, delivery_status, settled, created_at, " +
        "updated_at) SELECT 'h' || i || '-d', 'h' || i, 'qp-d', 'livree', 1, at, at FROM (SELECT i, " + at +
        " FROM n) WHERE i % 2 = 1");
    sql(range + "INSERT INTO waitlist_entries (id, public_number, guest_count, status, created_at) SELECT 'hw' || " +
        "i, 'A01', 2, 'seated', at FROM (SELECT i, " + at + " FROM n)");
  }

  struct Read {
    std::string method;
    std::string target;
    test::HeaderList headers;
    std::string body;
  };

  // Every list and board route, as the screens ask for them.
  std::vector<Read> reads() const {
    const auto livreur = test::bearer(test::token_for(state(), livreur_id_));
    return {
        {"GET", "/api/orders?limit=50", admin_, ""},
        {"GET", "/api/orders/counter", admin_, ""},
        {"GET", "/api/tables", admin_, ""},
        {"GET", "/api/tables/" + table_.id + "/history", admin_, ""},
        {"GET", "/api/server/tables", admin_, ""},
        {"GET", "/api/menu", admin_, ""},
        {"GET", "/api/client/table/" + table_.qr_token, {}, ""},
        {"GET", "/api/client/feedback/" + table_.id, {}, ""},
        {"GET", "/api/kitchen/orders", admin_, ""},
        {"GET", "/api/takeaway/orders", admin_, ""},
        {"GET", "/api/delivery/orders", admin_, ""},
        {"GET", "/api/delivery/orders/mine", livreur, ""},
        {"GET", "/api/delivery/drivers", admin_, ""},
        {"GET", "/api/delivery/drivers/qp-d/orders", admin_, ""},
        {"GET", "/api/dashboard/operations", admin_, ""},
        {"GET", "/api/dashboard/overview", admin_, ""},
        {"GET", "/api/payments", admin_, ""},
        {"GET", "/api/waitlist", admin_, ""},
        {"GET", "/api/waitlist?active_only=1", admin_, ""},
        {"POST", "/api/waitlist", admin_, R"({"guest_count": 2})"},
        {"GET", "/api/tv/kitchen", admin_, ""},
        {"GET", "/api/tv/hall", admin_, ""},
        {"GET", "/api/tv/waitlist", admin_, ""},
        {"GET", "/api/reservations", admin_, ""},
    };
  }

  test::HttpResponse send(test::HttpClient& client, const Read& read) const {
    auto headers = read.headers;
    if (read.method == "GET") return client.get(read.target, headers);
    return client.send_json(read.method, read.target, read.body, headers);
  }

  const AppState& state() const { return server_.state(); }
  template <class... Args>
  void sql(const std::string& text, const Args&... args) const {
    test::run_sql(state(), text, args...);
  }

  test::TestServer server_{std::make_shared<test::FixedClock>(parse_rfc3339("2026-12-15T12:00:00Z").value())};
  test::TableRef table_;
  std::string livreur_id_;
  test::HeaderList admin_ = test::new_staff_session(state(), "admin");
};

// No statement of a list or board reads a growing table whole.
TEST_F(QueryPlans, NoReadOfTheListedPagesScansAGrowingTable) {
  add_history(0, 20);
  auto client = server_.client();
  const auto before = prepared_statements(*state().pool);
  for (const auto& read : reads()) {
    SCOPED_TRACE(read.method + " " + read.target);
    const auto r = send(client, read);
    EXPECT_EQ(r.status, 200u) << r.body;
  }

  const auto after = prepared_statements(*state().pool);
  auto connection = state().pool->acquire();
  std::size_t checked = 0;
  for (const auto& sql : after) {
    if (before.contains(sql) || growing_names(sql).empty()) continue;
    SCOPED_TRACE(sql);
    ++checked;
    EXPECT_EQ(full_scans(connection.db(), sql), std::vector<std::string>{});
  }
  EXPECT_GE(checked, 30u);
}

// What a plan cannot show: a list's work, counted in SQLite's own steps, stays the same when
// the history doubles.
TEST_F(QueryPlans, AListsWorkDoesNotGrowWithTheHistory) {
  constexpr int kHistory = 600;  // beyond every list's own LIMIT, once in two a delivery
  auto client = server_.client();
  const auto measure = [&] {
    std::map<std::string, std::int64_t> steps;
    StepCounter counter(*state().pool);
    for (const auto& read : reads()) {
      const auto r = send(client, read);
      EXPECT_EQ(r.status, 200u) << read.target << " " << r.body;
      steps[read.method + " " + read.target] = counter.take();
    }
    return steps;
  };
  add_history(0, kHistory);
  const auto smaller = measure();
  add_history(kHistory, 2 * kHistory);
  const auto larger = measure();
  for (const auto& [read, steps] : larger) {
    SCOPED_TRACE(read);
    EXPECT_GT(smaller.at(read), 0);
    // A read that visits the added rows takes at least a step for each.
    EXPECT_LT(steps - smaller.at(read), kHistory / 2) << smaller.at(read) << " steps, then " << steps;
  }
}

}  // namespace
}  // namespace zel
