/*
 * Lays one JSON document over another in place: {"a":{"x":1}} overlaid with {"a":{"y":2}} keeps x
 * and gains y, while {"a":null} drops both.
 */
#include "settings/merge.hpp"

namespace zel::settings {

void merge_json(nlohmann::json& base, nlohmann::json overlay) {
  if (!base.is_object() || !overlay.is_object()) {
    base = std::move(overlay);
    return;
  }
  // Object members iterate in ascending key order.
  for (auto member = overlay.begin(); member != overlay.end(); ++member) {
    auto held = base.find(member.key());
    if (held != base.end() && held->is_object() && member->is_object()) {
      merge_json(*held, std::move(*member));
    } else {
      base[member.key()] = std::move(*member);
    }
  }
}

}  // namespace zel::settings
