#pragma once
// What the scan's rules share: the open titles of a type, read once per rule, and the
// minutes settings and ages they compare.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alerts/create_alert.hpp"

namespace zel::alerts::rules {

// The titles of the alerts of that type that are not resolved; none when the read failed,
// which then resolves nothing.
std::optional<std::set<std::string>> open_titles(const events::Env& env, std::string_view alert_type);

// Raises the alert unless its title is already known to be open.
void raise(const events::Env& env, const std::optional<std::set<std::string>>& open, const NewAlert& alert);

// Resolves every open title that `keep` does not hold.
void resolve_all_but(const events::Env& env, std::string_view alert_type,
                     const std::optional<std::set<std::string>>& open, const std::set<std::string>& keep);

// A setting of whole minutes whose span fits a duration; `fallback` otherwise.
std::int64_t minutes_setting(const nlohmann::json& value, std::int64_t fallback);

// Whether the stored RFC 3339 instant lies at least `minutes` before `now`; an unreadable
// instant is not.
bool older_than(Instant now, std::string_view stored, std::int64_t minutes);

void low_stock(const events::Env& env);
void late_kitchen_orders(const events::Env& env, std::int64_t delay_minutes);
void heavy_losses(const events::Env& env);
void unassigned_deliveries(const events::Env& env, Instant now);
void late_deliveries(const events::Env& env, Instant now);
void reservations_of_the_day(const events::Env& env, std::int64_t lead_minutes);

}  // namespace zel::alerts::rules
