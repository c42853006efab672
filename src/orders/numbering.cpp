#include "orders/numbering.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "db/statement.hpp"
#include "settings/store.hpp"

namespace zel::orders {
namespace {

constexpr const char* kCounterKey = "order_seq";
// The counter with whether its successor's number is taken; the successor is only used when the
// text reads as a number below the maximum, and then CAST reads the same number.
constexpr const char* kCounter =
    "SELECT value, EXISTS (SELECT 1 FROM orders WHERE order_number = printf('CMD-%06d', CAST(value AS INTEGER) + 1)) "
    "AS taken FROM app_settings WHERE key = ?";
// Digits only after the prefix; a number past the 64-bit range casts to the maximum.
constexpr const char* kHighestStored =
    "SELECT COALESCE(MAX(CAST(substr(order_number, 5) AS INTEGER)), 0) FROM orders "
    "WHERE order_number GLOB 'CMD-[0-9]*' AND substr(order_number, 5) NOT GLOB '*[^0-9]*'";

std::string order_number(std::int64_t n) { return fmt::format("CMD-{:06}", n); }

std::optional<std::int64_t> parse_counter(std::string_view text) {
  // from_chars takes a minus sign but no plus sign.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (plus && !text.empty() && text.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The counter's successor when it is free; none when the counter is missing, unreadable,
// negative, at the end of the range or behind the stored orders.
std::optional<std::int64_t> counter_successor(db::Database& db) {
  struct CounterRow {
    std::string value;
    bool taken = false;
  };
  const auto stored = db::query_optional(
      db, kCounter,
      [](const db::Row& row) {
        return CounterRow{row.get<std::string>("value"), row.get<bool>("taken")};
      },
      kCounterKey);
  const auto last = stored ? parse_counter(stored->value) : std::nullopt;
  if (!last || *last < 0 || *last == std::numeric_limits<std::int64_t>::max() || stored->taken) return std::nullopt;
  return *last + 1;
}

}  // namespace

std::string next_order_number(db::Database& db, const Clock& clock) {
  auto next = counter_successor(db);
  if (!next) {
    const auto highest = db::query_scalar<std::int64_t>(db, kHighestStored);
    if (highest == std::numeric_limits<std::int64_t>::max()) {
      throw db::DbError("no order number left after CMD-" + std::to_string(highest));
    }
    next = highest + 1;
  }
  settings::write_value(db, clock, kCounterKey, std::to_string(*next));
  return order_number(*next);
}

}  // namespace zel::orders
