#include "api/tv.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "api/recent_reply.hpp"
#include "api/routes.hpp"
#include "db/transaction.hpp"
#include "orders/order.hpp"
#include "orders/status.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "tables/board.hpp"

namespace zel::api {
namespace {

constexpr const char* kTvOrders = "SELECT * FROM orders WHERE status IN " ZEL_ORDER_KITCHEN_STATUSES
                                  "ORDER BY priority DESC, created_at ASC, rowid ASC";
constexpr const char* kTableNumbers =
    "SELECT DISTINCT t.id, t.number FROM restaurant_tables t JOIN orders o ON o.table_id = t.id "
    "WHERE o.status IN " ZEL_ORDER_KITCHEN_STATUSES;
constexpr const char* kTvLines =
    "SELECT i.* FROM order_items i JOIN orders o ON o.id = i.order_id "
    "WHERE o.status IN " ZEL_ORDER_KITCHEN_STATUSES
    " AND i.status != 'cancelled' "
    "ORDER BY i.created_at ASC, i.rowid ASC";
constexpr const char* kCalled =
    "SELECT public_number, status FROM waitlist_entries WHERE status IN ('called', 'table_assigned') "
    "ORDER BY called_at ASC, rowid ASC";

struct TvOrder {
  orders::Order order;
  std::optional<std::string> table_number;
  std::vector<orders::OrderItem> items;

  void write(JsonWriter& out) const {
    out.begin_object()
        .field("id", order.id)
        .field("order_number", order.order_number)
        .field("table_number", table_number)
        .field("status", order.status)
        .field("priority", order.priority)
        .field("extra_minutes", order.extra_minutes)
        .field("created_at", order.created_at)
        .field("order_type", order.order_type)
        .key("items")
        .begin_array();
    for (const auto& item : items) {
      out.begin_object()
          .field("name_snapshot", item.name_snapshot)
          .field("quantity", item.quantity)
          .field("notes", item.notes)
          .end_object();
    }
    out.end_array().end_object();
  }
};

struct WaitlistBoardEntry {
  std::string public_number;
  std::string status;

  static WaitlistBoardEntry from_row(const db::Row& row) {
    return {row.get<std::string>("public_number"), row.get<std::string>("status")};
  }
  void write(JsonWriter& out) const {
    out.begin_object().field("public_number", public_number).field("status", status).end_object();
  }
};

// Every TV polls it: three statements on one snapshot, whatever the number of orders.
http::Response tv_kitchen(const AppState& state, http::Request&) {
  auto tx = db::Transaction::read(*state.pool);
  std::vector<TvOrder> board;
  for (auto& order : db::query_all(tx.db(), kTvOrders, orders::Order::from_row))
    board.push_back({std::move(order), {}, {}});
  std::unordered_map<std::string, std::string> numbers;
  for (auto& [id, number] : db::query_all(tx.db(), kTableNumbers, [](const db::Row& row) {
         return std::pair{row.get<std::string>("id"), row.get<std::string>("number")};
       })) {
    numbers.emplace(std::move(id), std::move(number));
  }
  std::unordered_map<std::string, TvOrder*> by_id;
  for (auto& entry : board) {
    by_id.emplace(entry.order.id, &entry);
    if (!entry.order.table_id) continue;
    if (const auto found = numbers.find(*entry.order.table_id); found != numbers.end())
      entry.table_number = found->second;
  }
  for (auto& line : db::query_all(tx.db(), kTvLines, orders::OrderItem::from_row)) {
    by_id.at(line.order_id)->items.push_back(std::move(line));
  }
  tx.commit();
  return list_reply(board);
}

// The staff's board without what lets a guest join a table: its QR token and join code.
http::Response tv_hall(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  auto rows = tables::to_json(tables::list_board(connection.db(), state.clock->now()));
  for (auto& row : rows) {
    row.erase("qr_token");
    row.erase("service_join_code");
  }
  return json_reply(rows);
}

// Hidden only by the boolean false; a missing key shows the board.
http::Response tv_waitlist(const AppState& state, http::Request&) {
  const auto document = state.settings->effective();
  if (!settings::not_switched_off(settings::setting_at(*document, {"kiosk", "waitlist", "show_on_tv"}))) {
    return list_reply(std::vector<WaitlistBoardEntry>{});
  }
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kCalled, WaitlistBoardEntry::from_row));
}

}  // namespace

void register_tv_routes(Routes& routes) {
  routes.get("/api/tv/kitchen", from_last_second(tv_kitchen), Exec::Read);
  routes.get("/api/tv/hall", from_last_second(tv_hall), Exec::Read);
  routes.get("/api/tv/waitlist", from_last_second(tv_waitlist), Exec::Read);
}

}  // namespace zel::api
