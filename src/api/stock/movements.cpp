// The manual stock movement, the journal's list and the items at or under their threshold.

#include <algorithm>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/stock/routes.hpp"
#include "db/statement.hpp"
#include "stock/item.hpp"
#include "stock/manual_movement.hpp"

namespace zel::api {
namespace {

using stock::StockItem;

// Newest first, cut at 100 rows: older movements stay in the journal but do not appear in this
// reply.
constexpr const char* kAllMovements = "SELECT * FROM stock_movements ORDER BY created_at DESC LIMIT 100";
constexpr const char* kItemMovements =
    "SELECT * FROM stock_movements WHERE stock_item_id = ? ORDER BY created_at DESC LIMIT 100";
// A quantity of 2 against a threshold of 10 gives -8 and comes before 5 against 6, which gives -1.
// Items above their threshold give positive values and come last.
constexpr const char* kByShortfall = "SELECT * FROM stock_items ORDER BY quantity - min_threshold ASC";

struct CreateMovementDto {
  std::string movement_type;
  double quantity = 0;
  std::optional<std::string> reason;

  static constexpr auto record = http::record(
      "CreateMovementDto", http::member("movement_type", &CreateMovementDto::movement_type).at_most(kMaxShortText),
      http::member("quantity", &CreateMovementDto::quantity),
      http::member("reason", &CreateMovementDto::reason).at_most(kMaxLongText));
};

struct MovementsQuery {
  std::optional<std::string> stock_item_id;

  // With "?stock_item_id=a&stock_item_id=b" the filter is "b"; a repeated key is not refused.
  static constexpr auto record =
      http::record("MovementsQuery", http::member("stock_item_id", &MovementsQuery::stock_item_id).at_most(kMaxIdText))
          .last_query_value_wins();
};

http::Response create_movement(const AppState& state, http::Request& request, CreateMovementDto dto,
                               const auth::Claims& caller) {
  const auto type = stock::parse_movement_type(dto.movement_type);
  if (!type) throw ApiError::bad_request("type de mouvement invalide");
  // Written as a negated comparison so that NaN is refused along with 0 and negative numbers: NaN
  // <= 0 would be false and let it through. The upper limits are left to checked_quantity.
  if (!(dto.quantity > 0)) throw ApiError::bad_request("la quantite doit etre positive");
  stock::checked_quantity(dto.quantity);
  // The item comes from the path and the author from the claims the guard returned, so the body
  // can set neither.
  const auto item = stock::record_manual_movement(*state.pool, *state.clock, *state.events,
                                                  {.stock_item_id = std::string(request.param("id")),
                                                   .type = *type,
                                                   .quantity = dto.quantity,
                                                   .reason = dto.reason,
                                                   .created_by_user_id = caller.sub,
                                                   .created_at = now_rfc3339(*state.clock)});
  // An empty result means that the path names no known item. Otherwise the reply is the item
  // itself, not the journal entry.
  if (!item) throw ApiError::not_found("article de stock");
  return record_reply(*item);
}

// A key given with an empty value still filters, on the empty id.
http::Response list_movements(const AppState& state, http::Request&, MovementsQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  // Both branches return the same record type in the same order, so a client reads one format with
  // or without the filter.
  if (query.stock_item_id) {
    return list_reply(
        db::query_all(connection.db(), kItemMovements, stock::StockMovement::from_row, *query.stock_item_id));
  }
  return list_reply(db::query_all(connection.db(), kAllMovements, stock::StockMovement::from_row));
}

// Furthest under its threshold first.
http::Response list_stock_alerts(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  auto items = db::query_all(connection.db(), kByShortfall, StockItem::from_row);
  // The query only sorts; stock::is_low alone decides what counts as an alert. erase_if keeps the
  // order of what remains, so the list needs no second sort.
  std::erase_if(items, [](const StockItem& item) { return !stock::is_low(item); });
  return list_reply(items);
}

}  // namespace

// Recording a movement keeps the writers' pool, the default for a POST, while both lists name
// Exec::Blocking to stay off the I/O threads. Any staff member may read them, but only an
// administrator or a gerant may record.
void register_stock_movement_routes(Routes& routes) {
  routes.post("/api/stock/items/:id/movements", with_body<CreateMovementDto>(require_admin_or_gerant, create_movement));
  routes.get("/api/stock/movements", with_query<MovementsQuery>(require_staff, list_movements), Exec::Blocking);
  routes.get("/api/stock/alerts", list_stock_alerts, Exec::Blocking);
}

}  // namespace zel::api
