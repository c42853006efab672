#include "orders/numbering.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "settings/store.hpp"

namespace zel::orders {
namespace {

constexpr const char* kCounterKey = "order_seq";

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

}  // namespace

std::string next_order_number(db::Database& db, const Clock& clock) {
  const auto stored = settings::read_value(db, kCounterKey);
  std::int64_t last = stored ? parse_counter(*stored).value_or(0) : 0;
  // A counter at the very end of the range has no successor: it starts over like an unreadable one.
  if (last == std::numeric_limits<std::int64_t>::max()) last = 0;
  const auto next = last + 1;
  settings::write_value(db, clock, kCounterKey, std::to_string(next));
  return fmt::format("CMD-{:06}", next);
}

}  // namespace zel::orders
