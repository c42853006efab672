#pragma once
// The bounds of the texts a delivery request writes, on a ticket, a customer card or a driver.

#include <cstddef>

namespace zel::api {

// In code points: a name, phone, district or payment method, and an address, landmark, note or
// reason.
inline constexpr std::size_t kMaxShortDeliveryText = 200;
inline constexpr std::size_t kMaxLongDeliveryText = 1000;

}  // namespace zel::api
