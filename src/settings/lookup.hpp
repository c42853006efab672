#pragma once

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel::settings {

// The value at `path` in a settings document, each name a member of the object before it; JSON
// null when a member is missing or a value on the way is not an object (an array, a number, a
// text): a path that cannot be followed reads as a missing setting, never as a failure.
const nlohmann::json& setting_at(const nlohmann::json& document, std::initializer_list<std::string_view> path);

}  // namespace zel::settings
