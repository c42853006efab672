// What was bought from each supplier and paid over a window of days back from now, the debt
// of all time, spending by category, the prices paid for stock items and the payments by month.

#include <cstdint>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/suppliers/routes.hpp"
#include "common/day_window.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

// Cancelled purchases count nowhere but through their payments.
constexpr const char* kBySupplier =
    "SELECT s.id AS supplier_id, s.name AS supplier_name, COUNT(p.id) AS purchase_count, "
    "CAST(COALESCE(SUM(p.total_amount), 0) AS REAL) AS total_amount, "
    "CAST(COALESCE(SUM(p.amount_paid), 0) AS REAL) AS total_paid "
    "FROM suppliers s LEFT JOIN supplier_purchases p "
    "ON p.supplier_id = s.id AND p.purchase_date >= ? AND p.status != 'annule' "
    "GROUP BY s.id ORDER BY purchase_count DESC";
// Overpaid purchases are 'paye' and add nothing.
constexpr const char* kDebt =
    "SELECT CAST(COALESCE(SUM(total_amount - amount_paid), 0) AS REAL) AS debt FROM supplier_purchases "
    "WHERE status IN ('non_paye', 'partiel')";
// The date and status tests sit in the ON clause, not in WHERE, so a category whose suppliers
// bought nothing in the window keeps its row with a total of 0. In WHERE the NULL columns of an
// unmatched supplier would fail both tests and the category would vanish. Two purchases of 40 and
// 60 in one category give 100.
constexpr const char* kByCategory =
    "SELECT s.category AS category, CAST(COALESCE(SUM(p.total_amount), 0) AS REAL) AS total_amount "
    "FROM suppliers s LEFT JOIN supplier_purchases p "
    "ON p.supplier_id = s.id AND p.purchase_date >= ? AND p.status != 'annule' "
    "GROUP BY s.category";
// One row per purchased line, not an average, newest purchase first. The limit of 200 is shared by
// all stock items, so many recent lines of one item can push the older prices of another out of
// the reply. Lines tied to no stock item are left out.
constexpr const char* kPriceHistory =
    "SELECT pi.stock_item_id AS stock_item_id, pi.label AS item_name, p.purchase_date AS purchase_date, "
    "pi.unit_price AS unit_price, s.name AS supplier_name "
    "FROM supplier_purchase_items pi JOIN supplier_purchases p ON p.id = pi.purchase_id "
    "JOIN suppliers s ON s.id = p.supplier_id "
    "WHERE pi.stock_item_id IS NOT NULL AND p.purchase_date >= ? AND p.status != 'annule' "
    "ORDER BY p.purchase_date DESC LIMIT 200";
// The month is the first seven characters of the payment's own timestamp: "2024-03-15T10:00:00Z"
// gives "2024-03". The window also tests that timestamp and not the purchase's date, so a payment
// made today on an old purchase counts. The earliest month can be partial: a window starting on 10
// March leaves out what was paid from the 1st to the 9th.
constexpr const char* kPaymentHistory =
    "SELECT s.id AS supplier_id, s.name AS supplier_name, substr(pay.created_at, 1, 7) AS month, "
    "CAST(COALESCE(SUM(pay.amount), 0) AS REAL) AS total_paid "
    "FROM supplier_payments pay JOIN supplier_purchases p ON p.id = pay.purchase_id "
    "JOIN suppliers s ON s.id = p.supplier_id "
    "WHERE pay.created_at >= ? GROUP BY s.id, month ORDER BY month DESC, total_paid DESC";

struct SupplierReportQuery {
  // The default is written here and again in the record below; keep the two equal.
  std::int64_t days = 30;

  static constexpr auto record = http::record(
      "SupplierReportQuery", http::member("days", &SupplierReportQuery::days).or_default(std::int64_t{30}));
};

// `from_row` fills this struct by position, so its initializers must follow the order of the
// members. The two leading strings could be swapped without any complaint from the compiler.
struct SupplierStats {
  std::string supplier_id;
  std::string supplier_name;
  // COUNT(p.id) skips NULL, so a supplier without a purchase in the window has 0 here and not 1.
  std::int64_t purchase_count = 0;
  double total_amount = 0;
  // Paid on the purchases dated inside the window, whenever the money was handed over. It can
  // therefore differ from the sums of the payment history, which go by the date of payment.
  double total_paid = 0;

  // Columns are looked up by their SQL alias, so renaming an alias means renaming it here too. The
  // CASTs in the queries make each total a REAL even when COALESCE falls back to the integer 0.
  static SupplierStats from_row(const db::Row& row) {
    return {row.get<std::string>("supplier_id"), row.get<std::string>("supplier_name"),
            row.get<std::int64_t>("purchase_count"), row.get<double>("total_amount"), row.get<double>("total_paid")};
  }
  void write(JsonWriter& out) const {
    out.begin_object()
        .field("supplier_id", supplier_id)
        .field("supplier_name", supplier_name)
        .field("purchase_count", purchase_count)
        .field("total_amount", total_amount)
        .field("total_paid", total_paid)
        .end_object();
  }
};

struct CategorySpending {
  std::string category;
  double total_amount = 0;

  static CategorySpending from_row(const db::Row& row) {
    return {row.get<std::string>("category"), row.get<double>("total_amount")};
  }
  void write(JsonWriter& out) const {
    out.begin_object().field("category", category).field("total_amount", total_amount).end_object();
  }
};

struct PriceHistoryEntry {
  std::string stock_item_id;
  std::string item_name;
  std::string purchase_date;
  double unit_price = 0;
  std::string supplier_name;

  static PriceHistoryEntry from_row(const db::Row& row) {
    return {row.get<std::string>("stock_item_id"), row.get<std::string>("item_name"),
            row.get<std::string>("purchase_date"), row.get<double>("unit_price"),
            row.get<std::string>("supplier_name")};
  }
  void write(JsonWriter& out) const {
    out.begin_object()
        .field("stock_item_id", stock_item_id)
        .field("item_name", item_name)
        .field("purchase_date", purchase_date)
        .field("unit_price", unit_price)
        .field("supplier_name", supplier_name)
        .end_object();
  }
};

struct PaymentHistoryEntry {
  std::string supplier_id;
  std::string supplier_name;
  std::string month;
  double total_paid = 0;

  static PaymentHistoryEntry from_row(const db::Row& row) {
    return {row.get<std::string>("supplier_id"), row.get<std::string>("supplier_name"), row.get<std::string>("month"),
            row.get<double>("total_paid")};
  }
  void write(JsonWriter& out) const {
    out.begin_object()
        .field("supplier_id", supplier_id)
        .field("supplier_name", supplier_name)
        .field("month", month)
        .field("total_paid", total_paid)
        .end_object();
  }
};

// Every 64-bit `days` answers: the start is clamped to the years 0001 to 9999.
http::Response supplier_report(const AppState& state, http::Request&, SupplierReportQuery query, const auth::Claims&) {
  // One start text bounds all four windowed queries, so their figures cover the same period. SQL
  // compares it with the stored dates as text.
  const auto since = to_rfc3339(clamped_before(state.clock->now(), query.days, std::chrono::days(1)));
  auto connection = state.pool->acquire();
  auto& db = connection.db();
  const auto by_supplier = db::query_all(db, kBySupplier, SupplierStats::from_row, since);
  // No start is bound here: an unpaid purchase counts however old it is. One of 100 with 30 paid
  // adds 70.
  const auto debt = db::query_one(db, kDebt, db::column<double>("debt"));
  const auto by_category = db::query_all(db, kByCategory, CategorySpending::from_row, since);
  const auto prices = db::query_all(db, kPriceHistory, PriceHistoryEntry::from_row, since);
  const auto payments = db::query_all(db, kPaymentHistory, PaymentHistoryEntry::from_row, since);

  std::string body;
  // The writer appends to `body`, so the object must be closed before `body` is moved into the
  // response.
  JsonWriter out(body);
  out.begin_object().key("by_supplier");
  write_list(out, by_supplier);
  out.key("by_category");
  write_list(out, by_category);
  out.field("total_debt", debt).key("price_history");
  write_list(out, prices);
  out.key("payment_history");
  write_list(out, payments);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace

// The role check is the guard given to `with_query`; `supplier_report` ignores its claims and
// checks nothing itself.
void register_supplier_report_routes(Routes& routes) {
  routes.get("/api/reports/suppliers", with_query<SupplierReportQuery>(require_admin_or_gerant, supplier_report),
             Exec::Blocking);
}

}  // namespace zel::api
