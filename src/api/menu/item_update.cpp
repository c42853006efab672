#include <cmath>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/menu/common.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/routes.hpp"
#include "common/decimal_text.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

constexpr const char* kStoredPrice = "SELECT price FROM menu_items WHERE id = ?";
constexpr const char* kStoredName = "SELECT name FROM menu_items WHERE id = ?";

// A smaller difference is rounding, not a new price.
constexpr double kPriceChangeThreshold = 0x1p-52;

// Every member but quantity_available reads absent and null alike as "leave it".
struct UpdateMenuItemDto {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> ingredients;
  std::optional<double> price;
  std::optional<std::string> status;
  http::Patch<std::int64_t> quantity_available;  // null removes the limit
  std::optional<std::int64_t> prep_time_minutes;
  std::optional<std::string> photo_path;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> video_path;
  std::optional<std::string> print_station;
  std::optional<std::string> allergens;
  std::optional<std::string> nutrition_info;

  static constexpr auto record =
      http::record("UpdateMenuItemDto", http::member("name", &UpdateMenuItemDto::name),
                   http::member("description", &UpdateMenuItemDto::description),
                   http::member("ingredients", &UpdateMenuItemDto::ingredients),
                   http::member("price", &UpdateMenuItemDto::price), http::member("status", &UpdateMenuItemDto::status),
                   http::member("quantity_available", &UpdateMenuItemDto::quantity_available),
                   http::member("prep_time_minutes", &UpdateMenuItemDto::prep_time_minutes),
                   http::member("photo_path", &UpdateMenuItemDto::photo_path),
                   http::member("thumbnail_path", &UpdateMenuItemDto::thumbnail_path),
                   http::member("video_path", &UpdateMenuItemDto::video_path),
                   http::member("print_station", &UpdateMenuItemDto::print_station),
                   http::member("allergens", &UpdateMenuItemDto::allergens),
                   http::member("nutrition_info", &UpdateMenuItemDto::nutrition_info));
};

// One statement per field given, in this fixed order; each names its column here, never from
// the request.
void write_fields(db::Database& db, const std::string& id, const UpdateMenuItemDto& dto) {
  db::ColumnUpdates()
      .given("name", dto.name)
      .given("description", dto.description)
      .given("ingredients", dto.ingredients)
      .given("price", dto.price)
      .given("status", dto.status)
      .given("prep_time_minutes", dto.prep_time_minutes)
      .given("photo_path", dto.photo_path)
      .given("thumbnail_path", dto.thumbnail_path)
      .given("video_path", dto.video_path)
      .given("print_station", dto.print_station)
      .given("allergens", dto.allergens)
      .given("nutrition_info", dto.nutrition_info)
      .given("quantity_available", dto.quantity_available)
      .run(db, "menu_items", "id", id);
}

// "Pizza : 12000 -> 12500.5", against the price this transaction replaces.
void record_price_change(db::Transaction& tx, const Clock& clock, const std::string& user_id, const std::string& id,
                         double requested) {
  const auto stored = db::query_optional(tx.db(), kStoredPrice, db::column<double>("price"), id);
  if (!stored || !(std::abs(*stored - requested) > kPriceChangeThreshold)) return;
  const auto name = db::query_optional(tx.db(), kStoredName, db::column<std::string>("name"), id);
  activity::log_activity(
      tx, clock,
      {.user_id = user_id,
       .action = "menu.price_changed",
       .module = "menu",
       .detail = fmt::format("{} : {} -> {}", name.value_or(""), decimal_text(*stored), decimal_text(requested))});
}

// The price record, the fields and the read-back share one transaction: a refused field
// leaves the dish, the activity log and the screens as they were.
http::Response update_item(const AppState& state, http::Request& request, UpdateMenuItemDto dto) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  if (dto.price) bounds::checked_amount(*dto.price);
  check_quantity_available(dto.quantity_available.value);
  auto tx = db::Transaction::write(*state.pool);
  if (dto.price) record_price_change(tx, *state.clock, caller.sub, id, *dto.price);
  write_fields(tx.db(), id, dto);
  const auto item = db::query_optional(tx.db(), kMenuItemById, MenuItem::from_row, id);
  if (!item) throw ApiError::not_found("plat");
  tx.commit();
  announce_menu_update(state, {{"menu_item_id", id}, {"status", item->status}});
  return record_reply(*item);
}

}  // namespace

void register_menu_item_update_routes(Routes& routes) {
  routes.patch("/api/menu/items/:id", with_body<UpdateMenuItemDto>(update_item));
}

}  // namespace zel::api
