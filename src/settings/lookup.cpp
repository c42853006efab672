/*
 * Walks a settings document one name at a time without copying.
 */
#include "settings/lookup.hpp"

namespace zel::settings {

const nlohmann::json& setting_at(const nlohmann::json& document, std::initializer_list<std::string_view> path) {
  // Static, so the returned reference outlives the call; a found value lives only as long as the
  // document.
  static const nlohmann::json kMissing;
  const nlohmann::json* value = &document;
  for (const auto name : path) {
    if (!value->is_object()) return kMissing;
    const auto found = value->find(name);
    if (found == value->end()) return kMissing;
    value = &*found;
  }
  return *value;
}

}  // namespace zel::settings
