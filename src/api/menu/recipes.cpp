#include "api/guards.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

// Lines whose stock item is gone are not listed (inner join); by stock item name, so that the
// screen's list keeps its order between reads.
constexpr const char* kRecipeLines =
    "SELECT r.id, r.menu_item_id, r.stock_item_id, r.quantity_per_unit, s.name AS stock_item_name, s.unit "
    "FROM recipe_items r JOIN stock_items s ON s.id = r.stock_item_id WHERE r.menu_item_id = ? "
    "ORDER BY s.name, r.id";
// A second line for the same pair replaces the quantity and keeps the first line's id.
constexpr const char* kUpsert =
    "INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (menu_item_id, stock_item_id) DO UPDATE SET quantity_per_unit = excluded.quantity_per_unit";
constexpr const char* kDeleteRecipe = "DELETE FROM recipe_items WHERE menu_item_id = ? AND stock_item_id = ?";

struct RecipeLine {
  std::string id;
  std::string menu_item_id;
  std::string stock_item_id;
  double quantity_per_unit = 0;
  std::string stock_item_name;
  std::string unit;

  static constexpr auto fields =
      db::fields(db::field("id", &RecipeLine::id), db::field("menu_item_id", &RecipeLine::menu_item_id),
                 db::field("stock_item_id", &RecipeLine::stock_item_id),
                 db::field("quantity_per_unit", &RecipeLine::quantity_per_unit),
                 db::field("stock_item_name", &RecipeLine::stock_item_name), db::field("unit", &RecipeLine::unit));
};

struct SetRecipeItemDto {
  std::string stock_item_id;
  double quantity_per_unit = 0;

  static constexpr auto record = http::record(
      "SetRecipeItemDto", http::member("stock_item_id", &SetRecipeItemDto::stock_item_id).at_most(kMaxIdText),
      http::member("quantity_per_unit", &SetRecipeItemDto::quantity_per_unit));
};

http::Response get_recipe(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(
      db::query_all(connection.db(), kRecipeLines, db::from_row<RecipeLine>, std::string(request.param("id"))));
}

// The dish and the stock item are left to the foreign keys; the stock item's mode is not
// looked at.
http::Response set_recipe_item(const AppState& state, http::Request& request, SetRecipeItemDto dto,
                               const auth::Claims&) {
  if (!(dto.quantity_per_unit > 0)) throw ApiError::bad_request("la quantite doit etre positive");
  const std::string item_id(request.param("id"));
  db::write_statement(*state.pool, kUpsert, new_id(), item_id, dto.stock_item_id, dto.quantity_per_unit);
  return ok_reply();
}

http::Response delete_recipe_item(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string item_id(request.param("id"));
  const std::string stock_item_id(request.param("stock_item_id"));
  db::write_statement(*state.pool, kDeleteRecipe, item_id, stock_item_id);
  return ok_reply();
}

}  // namespace

void register_menu_recipe_routes(Routes& routes) {
  routes.get("/api/menu/items/:id/recipe", get_recipe);
  routes.post("/api/menu/items/:id/recipe", with_body<SetRecipeItemDto>(require_admin_or_gerant, set_recipe_item));
  routes.del("/api/menu/items/:id/recipe/:stock_item_id", delete_recipe_item);
}

}  // namespace zel::api
