#include "kiosk/free_tables.hpp"

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "common/reservation_status_lists.hpp"
#include "db/statement.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::kiosk {
namespace {

// The reservation window compares date and time of day together, so that one passing
// midnight also covers the next day's reservations up to its end. An empty zone list ("[]")
// means every zone. Without recommendation the order is by label alone.
constexpr const char* kFreeTables =
    "SELECT t.id, t.zone_id, z.name AS zone_name, z.floor_level, z.floor_label, t.number, t.seats "
    "FROM restaurant_tables t JOIN table_zones z ON z.id = t.zone_id "
    "WHERE t.status = 'libre' AND (?1 = 0 OR t.seats >= ?2) "
    "AND NOT EXISTS (SELECT 1 FROM table_holds h WHERE h.table_id = t.id AND h.status = 'active' "
    "AND h.expires_at > ?3) "
    "AND NOT EXISTS (SELECT 1 FROM waitlist_assignments wa WHERE wa.table_id = t.id "
    "AND wa.status = 'active' AND wa.expires_at > ?3) "
    "AND NOT EXISTS (SELECT 1 FROM table_sessions s WHERE s.table_id = t.id AND s.status = 'active' "
    "AND datetime(s.expires_at) > datetime(?3)) "
    "AND NOT EXISTS (SELECT 1 FROM reservations r WHERE r.table_id = t.id "
    "AND r.status IN " ZEL_RESERVATION_HOLDING_STATUSES
    " "
    "AND r.reservation_date || ' ' || r.reservation_time BETWEEN ?4 AND ?5) "
    "AND (?6 = '[]' OR t.zone_id IN (SELECT value FROM json_each(?6))) "
    "ORDER BY CASE WHEN ?7 THEN z.floor_level END ASC, CASE WHEN ?7 THEN t.seats END ASC, t.number ASC";

// The device's zone ids; empty (every zone) unless the text is exactly an array of texts.
std::string visible_zones(const KioskDevice& device) {
  const auto list = settings::parse_stored_json(device.visible_zone_ids);
  if (!list || !list->is_array()) return "[]";
  for (const auto& zone : *list) {
    if (!zone.is_string()) return "[]";
  }
  return json_text(*list);
}

std::string local_minute(Instant instant) {
  return fmt::format("{} {}", local_date(instant), local_time_of_day(instant));
}

}  // namespace

std::vector<FreeTable> find_free_tables(const events::Env& env, const KioskDevice& device, const nlohmann::json& kiosk,
                                        std::int64_t party_size) {
  const bool by_capacity =
      settings::not_switched_off(settings::setting_at(kiosk, {"floor_plan", "filter_by_capacity"}));
  const bool recommend = settings::not_switched_off(settings::setting_at(kiosk, {"floor_plan", "auto_recommend"}));
  const auto zones = visible_zones(device);

  const auto now = env.clock.now();
  const auto window_end = end_after_minutes(now, reservation_buffer_minutes(kiosk), kDefaultReservationBufferMinutes);

  auto connection = env.pool.acquire();
  auto tables = db::query_all(connection.db(), kFreeTables, db::from_row<FreeTable>, by_capacity, party_size,
                              to_rfc3339(now), local_minute(now), local_minute(window_end), zones, recommend);
  if (recommend && !tables.empty()) tables.front().recommended = true;
  return tables;
}

}  // namespace zel::kiosk
