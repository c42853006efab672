#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel::settings {

// Documents nesting this many arrays and objects inside one another are not read back.
inline constexpr std::size_t kMaxNesting = 128;

// One JSON value, white space around it allowed; none when the text is not exactly one value
// or nests kMaxNesting levels or more.
std::optional<nlohmann::json> parse_stored_json(std::string_view text);

// The value as a signed 64-bit integer, when it is a JSON integer in that range (2.0 is not).
std::optional<std::int64_t> as_i64(const nlohmann::json& value);

// A switch that turns something on: on only for the JSON value true.
bool switched_on(const nlohmann::json& value);
// A switch that allows something: it refuses only for the JSON value false.
bool not_switched_off(const nlohmann::json& value);

}  // namespace zel::settings
