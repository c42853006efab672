#pragma once

#include <nlohmann/json.hpp>

namespace zel::settings {

// The built-in settings document, every section with the value that holds until someone saves
// another. Built afresh on each call: the caller owns it and may change it.
nlohmann::json default_settings();

}  // namespace zel::settings
