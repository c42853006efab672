#pragma once

#include <nlohmann/json.hpp>

namespace zel::settings {

// Merges `overlay` into `base`, recursing only where both hold an object; anything else
// (arrays and null included) replaces what the base holds, whole.
void merge_json(nlohmann::json& base, nlohmann::json overlay);

}  // namespace zel::settings
