/*
 * Creates and deletes dishes for the admin or gerant role. Each handler makes its change and
 * publishes the menu event inside one db::write, so that both belong to the same unit of work.
 * Creation checks the bounds, takes the next place in the category, inserts, then answers with the
 * row as the database holds it. Deletion leaves the removal to menu::delete_dish and answers a
 * plain ok.
 */
#include "api/guards.hpp"
#include "api/menu/common.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "menu/dish.hpp"

namespace zel::api {
namespace {

// MAX over no rows is NULL, so the first dish of a category gets -1 + 1 = 0. With places 0, 1 and
// 4 taken the next is 5: gaps are not filled.
constexpr const char* kDishNextPosition =
    "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM menu_items WHERE category_id = ?";

struct CreateItemDto {
  std::string category_id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  std::int64_t prep_time_minutes = 15;
  // Empty when no count is sent, which stays distinct from 0 portions.
  std::optional<std::int64_t> quantity_available;
  std::string print_station;

  static constexpr auto record =
      http::record("CreateItemDto", http::member("category_id", &CreateItemDto::category_id).at_most(kMaxIdText),
                   http::member("name", &CreateItemDto::name).at_most(kMaxShortText),
                   http::member("description", &CreateItemDto::description).at_most(kMaxDescriptionText),
                   http::member("price", &CreateItemDto::price),
                   http::member("prep_time_minutes", &CreateItemDto::prep_time_minutes).or_default(std::int64_t{15}),
                   http::member("quantity_available", &CreateItemDto::quantity_available),
                   http::member("print_station", &CreateItemDto::print_station)
                       .at_most(kMaxShortText)
                       .or_default(kDefaultPrintStation));
};

// The price and the portions are bounded; other values are stored as sent: the category's
// foreign key and the station's CHECK decide, and their refusal undoes the whole creation.
http::Response create_item(const AppState& state, http::Request&, CreateItemDto dto, const auth::Claims&) {
  bounds::checked_amount(dto.price);
  check_quantity_available(dto.quantity_available);
  const auto id = new_id();
  const auto created_at = now_rfc3339(*state.clock);
  // The place is read and the dish inserted in the same write; split in two, another creation
  // could take the same place in between.
  const auto item = db::write(*state.pool, [&](db::Write& write) {
    const auto position = db::query_scalar<std::int64_t>(write.db(), kDishNextPosition, dto.category_id);
    menu::insert_dish(write.db(), {.id = id,
                                   .category_id = dto.category_id,
                                   .name = dto.name,
                                   .description = dto.description,
                                   .price = dto.price,
                                   .prep_time_minutes = dto.prep_time_minutes,
                                   .quantity_available = dto.quantity_available,
                                   .sort_order = position,
                                   .created_at = created_at,
                                   .print_station = dto.print_station});
    // Read back rather than built from the dto: the reply has columns not passed to insert_dish
    // here, such as status and vat_rate.
    auto stored = db::query_one(write.db(), kMenuItemById, MenuItem::from_row, id);
    events::Announcer(write, *state.events).publish(menu_updated({{"menu_item_id", id}}));
    return stored;
  });
  return record_reply(item);
}

http::Response delete_item(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  db::write(*state.pool, [&](db::Write& write) {
    menu::delete_dish(write.db(), id);
    // The deleted flag tells this event from a creation's, which carries the id alone.
    events::Announcer(write, *state.events).publish(menu_updated({{"menu_item_id", id}, {"deleted", true}}));
  });
  return ok_reply();
}

}  // namespace

void register_menu_item_routes(Routes& routes) {
  // The creation's guard is handed to with_body; delete_item takes no body and calls the guard
  // itself.
  routes.post("/api/menu/items", with_body<CreateItemDto>(require_admin_or_gerant, create_item));
  routes.del("/api/menu/items/:id", delete_item);
}

}  // namespace zel::api
