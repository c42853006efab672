#pragma once
// The limits of what one request may ask for: each quantity, amount and list read from a request
// stays inside them, so no device can corrupt the day's figures or make the server slow or large
// for the others.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/api_error.hpp"

namespace zel::bounds {

// Portions of one dish on one order line.
inline constexpr std::int64_t kMaxLineQuantity = 999;
// Counted portions a dish may hold.
inline constexpr std::int64_t kMaxQuantityAvailable = 1'000'000;
// Lines of one order, and options of one line.
inline constexpr std::size_t kMaxOrderLines = 500;
inline constexpr std::size_t kMaxLineOptions = 50;
// Largest magnitude of an amount of money read from a request.
inline constexpr double kMaxAmount = 1e9;

// The amount when it is a finite number of at most kMaxAmount in magnitude; else 400
// "montant invalide". Checks that the rules place first (a sign, a minimum) come before it.
inline double checked_amount(double amount) {
  if (!std::isfinite(amount) || std::fabs(amount) > kMaxAmount) throw ApiError::bad_request("montant invalide");
  return amount;
}

// The same for an amount that is never negative (a fee, what is left to collect).
inline double checked_non_negative_amount(double amount) {
  if (!(amount >= 0)) throw ApiError::bad_request("montant invalide");
  return checked_amount(amount);
}

}  // namespace zel::bounds
