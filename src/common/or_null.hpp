#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace zel {

// The value, or JSON null when there is none; Json is nlohmann::json or ordered_json.
template <class Json = nlohmann::json, class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace zel
