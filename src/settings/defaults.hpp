#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace zel::settings {

// Minutes after which an order still in the kitchen is late.
inline constexpr std::int64_t kDefaultKitchenDelayMinutes = 15;
// Minutes before a reservation's time at which it is announced.
inline constexpr std::int64_t kDefaultReservationLeadMinutes = 15;

// The built-in settings document, every section with the value that holds until someone saves
// another. Built afresh on each call: the caller owns it and may change it.
nlohmann::json default_settings();

}  // namespace zel::settings
