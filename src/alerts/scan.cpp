/*
 * Runs the alert rules one after the other on the caller's thread, fetching each configurable
 * delay just before the rule that takes it. The kitchen delay is read through the pool and the
 * reservation lead through the settings store. Both pass through rules::minutes_setting and end in
 * their default when reading fails, so a broken setting does not stop the pass.
 */
#include "alerts/scan.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "alerts/rules.hpp"
#include "common/log.hpp"
#include "settings/defaults.hpp"
#include "settings/lookup.hpp"

namespace zel::alerts {
namespace {

// The kitchen delay comes from the document as stored, without the defaults.
std::int64_t kitchen_delay(db::Pool& pool) {
  try {
    auto connection = pool.acquire();
    const auto stored = settings::read_stored_settings(connection.db());
    if (!stored) return settings::kDefaultKitchenDelayMinutes;
    return rules::minutes_setting(settings::setting_at(*stored, {"kitchen", "alert_delay_minutes"}),
                                  settings::kDefaultKitchenDelayMinutes);
  } catch (const std::exception& e) {
    // Catching std::exception covers the conversion of the document as well as the database read.
    logger()->warn("alertes cuisine: parametres illisibles: {}", e.what());
    return settings::kDefaultKitchenDelayMinutes;
  }
}

std::int64_t reservation_lead(settings::SettingsStore& settings) {
  try {
    const auto effective = settings.effective();
    return rules::minutes_setting(settings::setting_at(*effective, {"reservations", "alert_before_minutes"}),
                                  settings::kDefaultReservationLeadMinutes);
  } catch (const std::exception& e) {
    logger()->warn("alertes reservations: parametres illisibles: {}", e.what());
    return settings::kDefaultReservationLeadMinutes;
  }
}

}  // namespace

void scan_alerts(const events::Env& env) {
  rules::low_stock(env);
  rules::late_kitchen_orders(env, kitchen_delay(env.pool));
  rules::heavy_losses(env);
  // Read once, so that both delivery rules measure ages against the same instant.
  const auto now = env.clock.now();
  rules::unassigned_deliveries(env, now);
  rules::late_deliveries(env, now);
  rules::reservations_of_the_day(env, reservation_lead(env.settings));
}

}  // namespace zel::alerts
