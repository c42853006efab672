#pragma once
// Reading request bodies and query strings into declared records (http/record.hpp), before any
// handler work. A request that cannot be read is refused with the server's own plain-text
// replies: 415 (no JSON content type), 400 (malformed JSON), 422 (JSON that does not fit the
// record), and 400 for a query string.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/json_cursor.hpp"
#include "http/message.hpp"
#include "http/record.hpp"
#include "http/record_json.hpp"
#include "http/record_query.hpp"
#include "http/rejection.hpp"

namespace zel::http {

inline constexpr std::string_view kBodyPrefix = "Failed to deserialize the JSON body into the target type: ";

// 415 unless the "content-type" names JSON.
void require_json_content_type(const Request& request);

// The refusal of a body whose reading failed: 400 for malformed JSON, 422 for a misfit.
[[noreturn]] void refuse_body(const JsonError& error);

// The body read as the record T. What follows the record's value is not examined.
template <Described T>
T read_json_body(const Request& request) {
  require_json_content_type(request);
  JsonCursor cursor(request.body);
  RecordReader reader(cursor);
  T out{};
  try {
    read_value(reader, out);
  } catch (const JsonError& error) {
    refuse_body(error);
  }
  return out;
}

// The body as a free JSON value of any kind.
nlohmann::json read_json_value(const Request& request);

// A stored JSON text read as T (a record, a list of records, ...): exactly one value with only
// blanks around it, read by the body's rules; none on any fault.
template <class T>
std::optional<T> read_record_text(std::string_view text) {
  JsonCursor cursor(text);
  RecordReader reader(cursor);
  T out{};
  try {
    read_value(reader, out);
    if (!cursor.at_end()) return std::nullopt;
  } catch (const JsonError&) {
    return std::nullopt;
  }
  return out;
}

// The query string read as the record T.
template <Described T>
T read_query(const Request& request) {
  return read_query_string<T>(request.query);
}

}  // namespace zel::http
