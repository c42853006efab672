/*
 * Checks that a request declares JSON, reads its body as a free value, and turns reading faults
 * into Rejections. The content type is checked before the body is parsed, so a wrong type gives
 * 415 even when the body is malformed.
 */
#include "http/readers.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zel::http {
namespace {

bool is_json_media_type(std::string_view value) {
  // Covers the whole header value, so a bad byte in a parameter also refuses it.
  const bool printable =
      std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  if (!printable) return false;
  auto type = value.substr(0, value.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  std::string lowered(type);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "application/json") return true;
  // Accepts suffixed types: "Application/Problem+JSON; charset=utf-8" is cut and lowered to
  // "application/problem+json".
  return lowered.starts_with("application/") && lowered.ends_with("+json");
}

}  // namespace

void require_json_content_type(const Request& request) {
  const auto content_type = request.header("content-type");
  if (!content_type || !is_json_media_type(*content_type)) {
    throw Rejection(415, "Expected request with `Content-Type: application/json`");
  }
}

void refuse_body(const JsonError& error) {
  if (error.kind == JsonError::Kind::Syntax) {
    throw Rejection(400, fmt::format("Failed to parse the request body as JSON: {}", error.what()));
  }
  throw Rejection(422, fmt::format("{}{}", kBodyPrefix, error.what()));
}

nlohmann::json read_json_value(const Request& request) {
  require_json_content_type(request);
  JsonCursor cursor(request.body);
  try {
    // Returns after one value; text behind it is not looked at.
    return cursor.value();
  } catch (const JsonError& error) {
    refuse_body(error);
  }
}

}  // namespace zel::http
