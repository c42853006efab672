// Stock items: the list, creation, the change of four fields and deletion. None is logged or
// announced; the level changes only through the movement journal after creation.

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/stock/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "stock/item.hpp"

namespace zel::api {
namespace {

using stock::StockItem;

constexpr const char* kStockItemList = "SELECT * FROM stock_items ORDER BY category ASC, name ASC";
// Values are bound by position: the twelve columns must stay in step with the twelve arguments in
// create_stock_item, where the same timestamp fills both entry_date and created_at.
constexpr const char* kInsertStockItem =
    "INSERT INTO stock_items (id, name, category, unit, quantity, min_threshold, purchase_price, supplier, "
    "entry_date, mode, linked_menu_item_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteStockItem = "DELETE FROM stock_items WHERE id = ?";

// A body with only a name and a category becomes an item in "unite", with quantity 0, threshold 0
// and mode "simple".
struct CreateStockItemDto : stock::NewStockItem {
  static constexpr auto record =
      http::record("CreateStockItemDto", http::member("name", &CreateStockItemDto::name).at_most(kMaxShortText),
                   http::member("category", &CreateStockItemDto::category).at_most(kMaxShortText),
                   http::member("unit", &CreateStockItemDto::unit).at_most(kMaxShortText).or_default("unite"),
                   http::member("quantity", &CreateStockItemDto::quantity).or_default(0.0),
                   http::member("min_threshold", &CreateStockItemDto::min_threshold).or_default(0.0),
                   http::member("purchase_price", &CreateStockItemDto::purchase_price),
                   http::member("supplier", &CreateStockItemDto::supplier).at_most(kMaxShortText),
                   http::member("mode", &CreateStockItemDto::mode).at_most(kMaxShortText).or_default("simple"),
                   http::member("linked_menu_item_id", &CreateStockItemDto::linked_menu_item_id).at_most(kMaxIdText));
};

// Null reads as absent: a price or a supplier cannot be cleared here.
struct UpdateStockItemDto {
  std::optional<std::string> name;
  std::optional<double> min_threshold;
  std::optional<double> purchase_price;
  std::optional<std::string> supplier;

  // Naming the table with updating() makes stored_table non-empty, so check_request_texts takes
  // the branch that passes the pool and the path's "id". This record therefore belongs on a route
  // with an ":id" segment. The two texts marked updating_stored() are the ones compared with the
  // row.
  static constexpr auto record =
      http::record("UpdateStockItemDto",
                   http::member("name", &UpdateStockItemDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("min_threshold", &UpdateStockItemDto::min_threshold),
                   http::member("purchase_price", &UpdateStockItemDto::purchase_price),
                   http::member("supplier", &UpdateStockItemDto::supplier).at_most(kMaxShortText).updating_stored())
          .updating("stock_items");
};

http::Response list_stock_items(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // list_reply remembers its last size per record type, so this list and the stock alerts, both
  // made of StockItem, share one figure. It only sizes the buffer: a short alerts reply before a
  // long list costs some growth, not correctness.
  return list_reply(db::query_all(connection.db(), kStockItemList, StockItem::from_row));
}

// Values are stored as given, within their bounds; the schema alone refuses a mode or a dish.
http::Response create_stock_item(const AppState& state, http::Request&, CreateStockItemDto dto, const auth::Claims&) {
  // Both calls refuse by throwing, which is why their results are ignored. They run before the
  // write begins, so a bad number never opens a transaction. The threshold obeys the same limits
  // as a quantity.
  stock::checked_quantity(dto.quantity);
  stock::checked_quantity(dto.min_threshold);
  if (dto.purchase_price) bounds::checked_amount(*dto.purchase_price);
  const auto id = new_id();
  const auto now = now_rfc3339(*state.clock);
  // The insert and the read-back share one write, so the reply shows the row as the database holds
  // it, not as the body gave it.
  const auto item = db::write(*state.pool, [&](db::Database& db) {
    db::exec(db, kInsertStockItem, id, dto.name, dto.category, dto.unit, dto.quantity, dto.min_threshold,
             dto.purchase_price, dto.supplier, now, dto.mode, dto.linked_menu_item_id, now);
    auto stored = stock::find_item(db, id);
    // The id was generated just above, so a missing row is a database failure and not a 404: the
    // caller named nothing that could be unknown.
    if (!stored) throw db::DbError::no_rows();
    return std::move(*stored);
  });
  return record_reply(item);
}

// One statement per field given, in this order, committed with the read-back: a refusal
// part-way leaves nothing half-changed.
http::Response update_stock_item(const AppState& state, http::Request& request, UpdateStockItemDto dto,
                                 const auth::Claims&) {
  // An absent field skips its check, and no statement is run for it below.
  if (dto.min_threshold) stock::checked_quantity(*dto.min_threshold);
  if (dto.purchase_price) bounds::checked_amount(*dto.purchase_price);
  const std::string id(request.param("id"));
  const auto item = db::write(*state.pool, [&](db::Database& db) {
    // A body with a name and a supplier runs two updates and leaves the threshold and the price
    // alone. An empty body runs none, and the reply is then the row as it was.
    db::ColumnUpdates()
        .given("name", dto.name)
        .given("min_threshold", dto.min_threshold)
        .given("purchase_price", dto.purchase_price)
        .given("supplier", dto.supplier)
        .run(db, "stock_items", "id", id);
    auto stored = stock::find_item(db, id);
    // An UPDATE that matches no row is not an error in SQL, so the read-back is what turns an
    // unknown id into a 404.
    if (!stored) throw ApiError::not_found("article de stock");
    return std::move(*stored);
  });
  return record_reply(item);
}

http::Response delete_stock_item(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  // Nothing here looks at how many rows went. A DELETE that matches none is no error in SQL, so
  // repeating the call gives the same reply.
  db::write_statement(*state.pool, kDeleteStockItem, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_stock_item_routes(Routes& routes) {
  // The list grows with the stock, so it leaves the inline default of a GET and does not hold an
  // I/O thread.
  routes.get("/api/stock/items", list_stock_items, Exec::Blocking);
  routes.post("/api/stock/items", with_body<CreateStockItemDto>(require_admin_or_gerant, create_stock_item));
  routes.patch("/api/stock/items/:id", with_body<UpdateStockItemDto>(require_admin_or_gerant, update_stock_item));
  routes.del("/api/stock/items/:id", delete_stock_item);
}

}  // namespace zel::api
