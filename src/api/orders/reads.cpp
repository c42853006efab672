// Reading orders: the filtered list, the counter orders, one order with its lines and with its
// payments.

#include <array>

#include "api/guards.hpp"
#include "api/orders/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/signed_decimal.hpp"
#include "db/statement.hpp"
#include "orders/load.hpp"
#include "orders/status.hpp"
#include "payments/records.hpp"

namespace zel::api {
namespace {

// Orders without a table that are not closed, oldest first and with no limit. The macro is joined
// to the text around it by literal concatenation, so it has to expand to a string literal.
constexpr const char* kOrderListCounterOrders =
    "SELECT * FROM orders WHERE table_id IS NULL AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES
    " ORDER BY created_at ASC";

constexpr std::int64_t kOrderListDefaultLimit = 200;
// The most rows one list reads; a larger or negative limit reads as this.
constexpr std::int64_t kMaxLimit = 5000;

// Every key is text: a page size the screen got wrong falls back to its default instead of
// failing the list.
struct OrderListQuery {
  std::optional<std::string> status;
  std::optional<std::string> table_id;
  std::optional<std::string> order_type;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> q;
  std::optional<std::string> sort;
  std::optional<std::string> limit;
  std::optional<std::string> offset;

  static constexpr auto record =
      http::record("OrderListQuery", http::member("status", &OrderListQuery::status).at_most(kMaxShortText),
                   http::member("table_id", &OrderListQuery::table_id).at_most(kMaxIdText),
                   http::member("order_type", &OrderListQuery::order_type).at_most(kMaxShortText),
                   http::member("from", &OrderListQuery::from).at_most(kMaxShortText),
                   http::member("to", &OrderListQuery::to).at_most(kMaxShortText),
                   http::member("q", &OrderListQuery::q).at_most(kMaxShortText),
                   http::member("sort", &OrderListQuery::sort).at_most(kMaxShortText),
                   http::member("limit", &OrderListQuery::limit).at_most(kMaxShortText),
                   http::member("offset", &OrderListQuery::offset).at_most(kMaxShortText))
          .last_query_value_wins();
};

// The parameters are numbered, so that every value is bound in one call whichever fragments
// the statement holds: an unused number takes its value and plays no part.
struct Filter {
  // The query member whose presence switches the fragment on; its value is bound separately, in
  // list_orders.
  std::optional<std::string> OrderListQuery::*key;
  const char* fragment;
};
// The number in each fragment is the position of its value in the bind call of list_orders. A new
// filter needs its own number there, and ?7 and ?8 are already taken by the page.
constexpr std::array<Filter, 6> kFilters = {{
    {&OrderListQuery::status, " AND status = ?1"},
    {&OrderListQuery::table_id, " AND table_id = ?2"},
    {&OrderListQuery::order_type, " AND order_type = ?3"},
    {&OrderListQuery::from, " AND created_at >= ?4"},
    {&OrderListQuery::to, " AND created_at <= ?5"},
    {&OrderListQuery::q, " AND order_number LIKE ?6"},
}};

// A sort order cannot be bound as a value, so it is picked from fixed texts and the caller's own
// text never enters the statement. An absent or unknown sort lists the newest orders first.
const char* sort_expression(const std::optional<std::string>& sort) {
  if (sort == "total_asc") return "total ASC";
  if (sort == "total_desc") return "total DESC";
  if (sort == "created_at_asc") return "created_at ASC";
  return "created_at DESC";
}

// Absent text and text that does not parse both give the fallback.
std::int64_t number_or(const std::optional<std::string>& text, std::int64_t fallback) {
  const auto parsed = text ? parse_signed_decimal(*text) : std::nullopt;
  return parsed.value_or(fallback);
}

// An absent limit or "abc" gives 200, "50" gives 50, "0" gives an empty page, and both "-1" and
// "9000" give 5000.
std::int64_t page_size(const std::optional<std::string>& limit) {
  const auto n = number_or(limit, kOrderListDefaultLimit);
  return n < 0 || n > kMaxLimit ? kMaxLimit : n;
}

http::Response orders_reply(const std::vector<orders::Order>& list) {
  return http::Response::json(200, orders::json_text(list));
}

// Builds the statement from the filters present, then binds all eight values at once. With only
// status and q given, the condition reads "WHERE 1 = 1 AND status = ?1 AND order_number LIKE ?6".
http::Response list_orders(const AppState& state, http::Request&, OrderListQuery query, const auth::Claims&) {
  // The condition that always holds lets every fragment begin with AND, whichever comes first.
  std::string sql = "SELECT * FROM orders WHERE 1 = 1";
  for (const auto& filter : kFilters) {
    if (query.*filter.key) sql += filter.fragment;
  }
  sql += " ORDER BY ";
  sql += sort_expression(query.sort);
  // Always appended, so the highest parameter number is 8 even when no filter is present, and the
  // eight bound values always have their places.
  sql += " LIMIT ?7 OFFSET ?8";
  // A search for "12" becomes "%12%" and finds it anywhere in the order number. Without q the
  // value stays null and no fragment refers to it.
  const auto like = query.q ? std::make_optional("%" + *query.q + "%") : std::nullopt;
  auto connection = state.pool->acquire();
  // The values must follow the order of the parameter numbers, ?1 to ?8.
  return orders_reply(db::query_all(connection.db(), sql.c_str(), orders::Order::from_row, query.status, query.table_id,
                                    query.order_type, query.from, query.to, like, page_size(query.limit),
                                    number_or(query.offset, 0)));
}

http::Response list_counter_orders(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return orders_reply(db::query_all(connection.db(), kOrderListCounterOrders, orders::Order::from_row));
}

http::Response get_order(const AppState& state, http::Request& request) {
  const auto caller = require_staff_or_guest(state, request);
  const std::string id(request.param("id"));
  // Only the check matters here: a refused caller gets no further, and the order is then loaded
  // again together with its lines.
  load_order_for_caller(state, id, caller);
  auto connection = state.pool->acquire();
  return order_reply(orders::load_order_with_items(connection.db(), id));
}

// The right to see payments is the right to see the order: a guest who passes the same check as in
// get_order may read them.
http::Response list_order_payments(const AppState& state, http::Request& request) {
  const auto caller = require_staff_or_guest(state, request);
  const std::string id(request.param("id"));
  load_order_for_caller(state, id, caller);
  auto connection = state.pool->acquire();
  return json_reply(payments::to_json(payments::load_order_payments(connection.db(), id)));
}

}  // namespace

void register_order_read_routes(Routes& routes) {
  // Up to kMaxLimit rows: off the I/O threads.
  routes.get("/api/orders", with_query<OrderListQuery>(require_staff, list_orders), Exec::Read);
  // This literal path stands ahead of "/api/orders/:id", whose pattern would also fit "counter".
  routes.get("/api/orders/counter", list_counter_orders, Exec::Read);
  routes.get("/api/orders/:id", get_order);
  routes.get("/api/orders/:id/payments", list_order_payments);
}

}  // namespace zel::api
