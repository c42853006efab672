/*
 * Builds the JSON of three screens that are polled without login. The handlers ignore the request,
 * so the reply is the same for every screen, which lets `from_last_second` wrap each of them. The
 * kitchen joins two queries in memory, the hall trims the staff's table board, and the waitlist
 * consults a setting before it reads the database. Whatever a handler puts in its reply can be
 * read by anyone who reaches the server.
 */
#include "api/tv.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/recent_reply.hpp"
#include "api/routes.hpp"
#include "db/record.hpp"
#include "db/transaction.hpp"
#include "orders/status.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "tables/board.hpp"

namespace zel::api {
namespace {

// The LEFT JOIN keeps orders that have no table, takeaway ones among them. `rowid` settles equal
// priorities and times, so the order does not jump between polls.
constexpr const char* kTvOrders =
    "SELECT o.*, t.number AS table_number FROM orders o LEFT JOIN restaurant_tables t ON t.id = o.table_id "
    "WHERE o.status IN " ZEL_ORDER_KITCHEN_STATUSES "ORDER BY o.priority DESC, o.created_at ASC, o.rowid ASC";
// The status list must stay the same as in `kTvOrders`, since `tv_kitchen` expects to find the
// order of each line read here. An order whose lines are all cancelled still shows, with an empty
// list.
constexpr const char* kTvLines =
    "SELECT i.* FROM order_items i JOIN orders o ON o.id = i.order_id "
    "WHERE o.status IN " ZEL_ORDER_KITCHEN_STATUSES
    " AND i.status != 'cancelled' "
    "ORDER BY i.created_at ASC, i.rowid ASC";
constexpr const char* kCalled =
    "SELECT public_number, status FROM waitlist_entries WHERE status IN ('called', 'table_assigned') "
    "ORDER BY called_at ASC, rowid ASC";

// What a kitchen screen shows of an order and of its lines.
struct TvOrderHead {
  std::string id;
  std::string order_number;
  // Null when the order is tied to no table.
  std::optional<std::string> table_number;
  std::string status;
  std::int64_t priority = 0;
  std::int64_t extra_minutes = 0;
  std::string created_at;
  std::string order_type;

  static constexpr auto fields =
      db::fields(db::field("id", &TvOrderHead::id), db::field("order_number", &TvOrderHead::order_number),
                 db::field("table_number", &TvOrderHead::table_number), db::field("status", &TvOrderHead::status),
                 db::field("priority", &TvOrderHead::priority), db::field("extra_minutes", &TvOrderHead::extra_minutes),
                 db::field("created_at", &TvOrderHead::created_at), db::field("order_type", &TvOrderHead::order_type));
};

struct TvLine {
  std::string order_id;
  std::string name_snapshot;
  std::int64_t quantity = 0;
  std::optional<std::string> notes;

  // `order_id` is read only to attach the line to its order and is kept out of the JSON, where the
  // nesting already says it.
  static constexpr auto fields = db::fields(
      db::field("order_id", &TvLine::order_id).not_in_reply(), db::field("name_snapshot", &TvLine::name_snapshot),
      db::field("quantity", &TvLine::quantity), db::field("notes", &TvLine::notes));
};

struct TvOrder {
  TvOrderHead head;
  std::vector<TvLine> items;

  // The head's fields are written straight into the object, beside "items", not under a key of
  // their own.
  void write(JsonWriter& out) const {
    out.begin_object();
    db::write_fields(out, head);
    out.key("items");
    write_list(out, items);
    out.end_object();
  }
};

struct WaitlistBoardEntry {
  std::string public_number;
  std::string status;

  static constexpr auto fields = db::fields(db::field("public_number", &WaitlistBoardEntry::public_number),
                                            db::field("status", &WaitlistBoardEntry::status));
};

// Every TV polls it: two statements on one snapshot, whatever the number of orders.
http::Response tv_kitchen(const AppState& state, http::Request&) {
  std::vector<TvOrder> board;
  {
    // Both queries need the same snapshot. With two, an order could enter the kitchen in between,
    // and its lines would have no entry in `by_id`, which makes `at` throw.
    auto tx = db::Transaction::read(*state.pool);
    for (auto& head : db::query_all(tx.db(), kTvOrders, db::from_row<TvOrderHead>))
      board.push_back({std::move(head), {}});
    std::unordered_map<std::string, TvOrder*> by_id;
    // The map points into `board`, so it is filled once `board` is complete: a later push_back
    // could move the entries and leave the pointers dangling.
    for (auto& entry : board) by_id.emplace(entry.head.id, &entry);
    for (auto& line : db::query_all(tx.db(), kTvLines, db::from_row<TvLine>)) {
      // Lines arrive oldest first across all orders and keep that order within each: A1, B1, A2
      // gives A its A1 then A2.
      by_id.at(line.order_id)->items.push_back(std::move(line));
    }
  }
  return list_reply(board);
}

// The staff's board without what lets a guest join a table: its QR token and join code.
http::Response tv_hall(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  auto rows = tables::to_json(tables::list_board(connection.db(), state.clock->now()));
  // This works by removal: a field newly added to the staff's board appears here too unless it is
  // erased as well.
  for (auto& row : rows) {
    row.erase("qr_token");
    row.erase("service_join_code");
  }
  return json_reply(rows);
}

// Hidden only by the boolean false; a missing key shows the board.
http::Response tv_waitlist(const AppState& state, http::Request&) {
  const auto document = state.settings->effective();
  // A hidden board answers an empty list, not an error, and takes no connection.
  if (!settings::not_switched_off(settings::setting_at(*document, {"kiosk", "waitlist", "show_on_tv"}))) {
    return list_reply(std::vector<WaitlistBoardEntry>{});
  }
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kCalled, db::from_row<WaitlistBoardEntry>));
}

}  // namespace

void register_tv_routes(Routes& routes) {
  routes.get("/api/tv/kitchen", from_last_second(tv_kitchen), Exec::Read);
  routes.get("/api/tv/hall", from_last_second(tv_hall), Exec::Read);
  routes.get("/api/tv/waitlist", from_last_second(tv_waitlist), Exec::Read);
}

}  // namespace zel::api
