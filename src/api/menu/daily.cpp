#include <limits>

#include "api/guards.hpp"
#include "api/menu/common.hpp"
#include "api/menu/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "menu/item_update.hpp"

namespace zel::api {
namespace {

// Featured entries first, then by dish name, so that the list keeps its order between reads.
// The dish's status is not looked at: a hidden dish stays listed while its entry is active.
constexpr const char* kToday =
    "SELECT d.id, d.menu_item_id, i.name, i.price, d.special_price, d.quantity_initial, d.quantity_sold, d.featured "
    "FROM daily_menu d JOIN menu_items i ON i.id = d.menu_item_id WHERE d.menu_date = ? AND d.active = 1 "
    "ORDER BY d.featured DESC, i.name, d.id";
// Activating a dish again the same day keeps its entry's id, day and sold count.
constexpr const char* kActivate =
    "INSERT INTO daily_menu (id, menu_item_id, menu_date, quantity_initial, quantity_sold, special_price, featured, "
    "active) VALUES (?, ?, ?, ?, 0, ?, ?, 1) ON CONFLICT (menu_item_id, menu_date) DO UPDATE SET "
    "quantity_initial = excluded.quantity_initial, special_price = excluded.special_price, "
    "featured = excluded.featured, active = 1";
constexpr const char* kDeactivateDaily = "UPDATE daily_menu SET active = 0 WHERE menu_item_id = ? AND menu_date = ?";

// The UTC date, not the local one.
std::string today(const Clock& clock) { return now_rfc3339(clock).substr(0, 10); }

std::int64_t remaining(std::int64_t initial, std::int64_t sold) {
  std::int64_t left = 0;
  if (__builtin_sub_overflow(initial, sold, &left))
    return initial > sold ? std::numeric_limits<std::int64_t>::max() : 0;
  return left > 0 ? left : 0;
}

struct DailyMenuEntry {
  std::string id;
  std::string menu_item_id;
  std::string name;
  double price = 0;  // the dish's own price
  std::optional<double> special_price;
  std::int64_t quantity_initial = 0;
  std::int64_t quantity_sold = 0;
  bool featured = false;

  std::int64_t quantity_remaining() const { return remaining(quantity_initial, quantity_sold); }

  static constexpr auto fields =
      db::fields(db::field("id", &DailyMenuEntry::id), db::field("menu_item_id", &DailyMenuEntry::menu_item_id),
                 db::field("name", &DailyMenuEntry::name), db::field("price", &DailyMenuEntry::price),
                 db::field("special_price", &DailyMenuEntry::special_price),
                 db::field("quantity_initial", &DailyMenuEntry::quantity_initial),
                 db::field("quantity_sold", &DailyMenuEntry::quantity_sold),
                 db::derived("quantity_remaining", &DailyMenuEntry::quantity_remaining),
                 db::field("featured", &DailyMenuEntry::featured));
};

struct ActivateDailyDto {
  std::string menu_item_id;
  std::int64_t quantity_initial = 0;
  std::optional<double> special_price;
  bool featured = false;

  static constexpr auto record = http::record(
      "ActivateDailyDto", http::member("menu_item_id", &ActivateDailyDto::menu_item_id).at_most(kMaxIdText),
      http::member("quantity_initial", &ActivateDailyDto::quantity_initial),
      http::member("special_price", &ActivateDailyDto::special_price),
      http::member("featured", &ActivateDailyDto::featured).or_default());
};

http::Response list_daily_menu(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kToday, db::from_row<DailyMenuEntry>, today(*state.clock)));
}

// The entry and the dish's status change together or not at all. Values are stored as sent;
// the dish is left to the foreign key.
http::Response activate_daily_dish(const AppState& state, http::Request&, ActivateDailyDto dto, const auth::Claims&) {
  if (dto.special_price) bounds::checked_amount(*dto.special_price);
  const auto day = today(*state.clock);
  db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), kActivate, new_id(), dto.menu_item_id, day, dto.quantity_initial, dto.special_price,
             dto.featured);
    menu::set_item_status(write.db(), dto.menu_item_id, "menu_du_jour");
    events::Announcer(write, *state.events)
        .publish(menu_updated({{"menu_item_id", dto.menu_item_id}, {"daily", true}}));
  });
  return ok_reply();
}

// The dish becomes 'disponible' whatever its status, with or without an entry today.
http::Response deactivate_daily_dish(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string item_id(request.param("menu_item_id"));
  const auto day = today(*state.clock);
  db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), kDeactivateDaily, item_id, day);
    menu::set_item_status(write.db(), item_id, "disponible");
    events::Announcer(write, *state.events).publish(menu_updated({{"menu_item_id", item_id}, {"daily", false}}));
  });
  return ok_reply();
}

}  // namespace

void register_menu_daily_routes(Routes& routes) {
  routes.get("/api/menu/daily", list_daily_menu);
  routes.post("/api/menu/daily/activate", with_body<ActivateDailyDto>(require_admin_or_gerant, activate_daily_dish));
  routes.del("/api/menu/daily/:menu_item_id", deactivate_daily_dish);
}

}  // namespace zel::api
