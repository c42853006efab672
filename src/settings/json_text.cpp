#include "settings/json_text.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace zel::settings {
namespace {

struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parse_stored_json(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::size_t open = 0;
  // Counted during the parse, so that a hostile text is refused before it is built.
  auto limit = [&open](int, Event event, nlohmann::json&) {
    if (event == Event::object_start || event == Event::array_start) {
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
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::size_t nesting_depth(const nlohmann::json& value) {
  // Iterative, so that a deep value cannot exhaust the stack.
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace zel::settings
