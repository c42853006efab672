/*
 * Writes the two texts sent for an event, turning a failure to write into an absent frame so that
 * publishing goes on.
 */
#include "events/guest_frame.hpp"

#include <array>
#include <string_view>

#include "events/filters.hpp"

namespace zel::events {
namespace {

constexpr std::array<std::string_view, 3> kStaffOnlyKeys = {"service_join_code", "join_code", "qr_token"};

bool holds_staff_only_keys(const nlohmann::json& data) {
  if (!data.is_object()) return false;
  for (const auto key : kStaffOnlyKeys) {
    if (data.contains(key)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> staff_frame(const Event& event) {
  try {
    return event.to_text();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> guest_frame(const Event& event, const std::optional<std::string>& staff) {
  if (!event_may_reach_guests(event)) return std::nullopt;
  // Reuses the staff text, so an event that staff_frame could not write has no guest frame either.
  if (!holds_staff_only_keys(event.data)) return staff;
  try {
    // Erases from a copy, as the event itself is published whole; erasing an absent key does
    // nothing.
    auto trimmed = event;
    for (const auto key : kStaffOnlyKeys) trimmed.data.erase(std::string(key));
    return trimmed.to_text();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zel::events
