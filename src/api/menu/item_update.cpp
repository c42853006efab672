/*
 * Updates a menu item from a partial request and tells the screens about it. Amount and portion
 * bounds are checked before the write opens. Within the write, a price change is logged against
 * the old price, then the fields are stored, the dish is read back and the event is published with
 * its resulting status.
 */
#include <cmath>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/menu/common.hpp"
#include "api/menu/records.hpp"
#include "api/menu/routes.hpp"
#include "api/routes.hpp"
#include "common/decimal_text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "menu/item_update.hpp"

namespace zel::api {
namespace {

constexpr const char* kStoredPrice = "SELECT price FROM menu_items WHERE id = ?";
constexpr const char* kStoredName = "SELECT name FROM menu_items WHERE id = ?";

// A smaller difference is rounding, not a new price.
constexpr double kPriceChangeThreshold = 0x1p-52;

// "Pizza : 12000 -> 12500.5", against the price this write replaces.
void record_price_change(db::Write& write, const Clock& clock, const std::string& user_id, const std::string& id,
                         double requested) {
  // An unknown id yields no price and returns quietly here; the read-back in update_item then
  // answers 404.
  const auto stored = db::query_optional(write.db(), kStoredPrice, db::column<double>("price"), id);
  // Sending the stored price again, 12000 over 12000, differs by 0 and logs nothing.
  if (!stored || !(std::abs(*stored - requested) > kPriceChangeThreshold)) return;
  const auto name = db::query_optional(write.db(), kStoredName, db::column<std::string>("name"), id);
  activity::log_activity(
      write, clock,
      {.user_id = user_id,
       .action = "menu.price_changed",
       .module = "menu",
       .detail = fmt::format("{} : {} -> {}", name.value_or(""), decimal_text(*stored), decimal_text(requested))});
}

// The price record, the fields and the read-back share one write: a refused field
// leaves the dish, the activity log and the screens as they were.
http::Response update_item(const AppState& state, http::Request& request, menu::UpdateMenuItemDto dto,
                           const auth::Claims& caller) {
  const std::string id(request.param("id"));
  if (dto.price) bounds::checked_amount(*dto.price);
  check_quantity_available(dto.quantity_available.value);
  const auto item = db::write(*state.pool, [&](db::Write& write) {
    // Must run before the fields are written: afterwards the stored price would equal the
    // requested one and no change would be seen.
    if (dto.price) record_price_change(write, *state.clock, caller.sub, id, *dto.price);
    menu::write_item_fields(write.db(), id, dto);
    auto stored = db::query_optional(write.db(), kMenuItemById, MenuItem::from_row, id);
    // Throwing inside the write also undoes what came before it, and it keeps the event from being
    // published for a dish that does not exist.
    if (!stored) throw ApiError::not_found("plat");
    events::Announcer(write, *state.events).publish(menu_updated({{"menu_item_id", id}, {"status", stored->status}}));
    return stored;
  });
  // The optional holds a value here, since the lambda throws when the dish is missing.
  return record_reply(*item);
}

}  // namespace

void register_menu_item_update_routes(Routes& routes) {
  routes.patch("/api/menu/items/:id", with_body<menu::UpdateMenuItemDto>(require_admin_or_gerant, update_item));
}

}  // namespace zel::api
