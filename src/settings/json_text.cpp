/*
 * Turns stored text into JSON without letting a parse failure escape, and reads integers and
 * switches out of values whose type is not guaranteed.
 */
#include "settings/json_text.hpp"

#include <limits>

namespace zel::settings {
namespace {

// Thrown from the parse callback to abandon the parse at once; it is not a nlohmann exception, so
// it needs its own catch.
struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parse_stored_json(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::size_t open = 0;
  // Counted during the parse, so that a hostile text is refused before it is built.
  auto limit = [&open](int, Event event, nlohmann::json&) {
    if (event == Event::object_start || event == Event::array_start) {
      // The container being opened counts too: 127 nested arrays pass, the 128th throws. Siblings
      // do not add up, so [[],[]] peaks at 2.
      if (++open >= kMaxNesting) throw TooDeep{};
    } else if (event == Event::object_end || event == Event::array_end) {
      --open;
    }
    return true;
  };
  try {
    auto value = nlohmann::json::parse(text.begin(), text.end(), limit);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> as_i64(const nlohmann::json& value) {
  // Must come first: is_number_integer is also true for unsigned values, and a direct read of
  // 9223372036854775808 would not fit the signed type.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

bool switched_on(const nlohmann::json& value) { return value.is_boolean() && value.get<bool>(); }

bool not_switched_off(const nlohmann::json& value) { return !value.is_boolean() || value.get<bool>(); }

}  // namespace zel::settings
