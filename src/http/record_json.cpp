/*
 * Turns the cursor's next JSON value into a C++ value, or raises a data fault that names its
 * place. Each typed read peeks at the kind first and consumes the value only when the kind fits.
 * On a mismatch the value is still unread, so invalid_type can have found() read it for the
 * message. The path that fail() prints is the stack kept by enter and leave, so those calls must
 * stay paired around each nested read.
 */
#include "http/record_json.hpp"

#include <charconv>

#include "common/decimal_text.hpp"

namespace zel::http {
namespace {

// Written the way the refusals show numbers: plain digits, a decimal point always there.
std::string float_text(double value) {
  auto text = decimal_text(value);
  // A whole double still shows as floating point: a text of "3" becomes "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string number_found(const JsonCursor::Number& n) {
  if (n.integer) return fmt::format("integer `{}`", n.text);
  return fmt::format("floating point `{}`", float_text(n.value));
}

}  // namespace

std::string RecordReader::text() {
  if (cursor_.peek() != JsonCursor::Kind::String) invalid_type("a string");
  return cursor_.string();
}

std::int64_t RecordReader::integer() {
  if (cursor_.peek() != JsonCursor::Kind::Number) invalid_type("i64");
  const auto n = cursor_.number();
  if (!n.integer) fail(fmt::format("invalid type: {}, expected i64", number_found(n)));
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
  // An integer beyond 64 bits ends here: 9223372036854775808 is one past the largest value.
  if (ec != std::errc()) fail(fmt::format("invalid value: {}, expected i64", number_found(n)));
  return value;
}

double RecordReader::floating() {
  if (cursor_.peek() != JsonCursor::Kind::Number) invalid_type("f64");
  return cursor_.number().value;
}

bool RecordReader::boolean() {
  if (cursor_.peek() != JsonCursor::Kind::Boolean) invalid_type("a boolean");
  return cursor_.boolean();
}

// On false nothing is consumed, so the caller can go on to read the value itself.
bool RecordReader::take_null() {
  if (cursor_.peek() != JsonCursor::Kind::Null) return false;
  cursor_.null();
  return true;
}

void RecordReader::begin_list() {
  if (cursor_.peek() != JsonCursor::Kind::Array) invalid_type("a sequence");
  cursor_.open();
}

// The result tells read_value whether to read members by key or by position.
bool RecordReader::begin_record(std::string_view name) {
  const auto kind = cursor_.peek();
  if (kind == JsonCursor::Kind::Object) {
    cursor_.open();
    return true;
  }
  if (kind != JsonCursor::Kind::Array) invalid_type(fmt::format("struct {}", name));
  cursor_.open();
  return false;
}

void RecordReader::fail(std::string_view message) const {
  std::string text;
  for (const auto& segment : place_) {
    // An empty member name marks a list position, written in brackets with no dot before it.
    if (segment.member.empty()) {
      text += fmt::format("[{}]", segment.index);
    } else {
      if (!text.empty()) text += '.';
      text += segment.member;
    }
  }
  // At the top level the path is empty and the message stands alone.
  if (!text.empty()) text += ": ";
  text += message;
  cursor_.fail_data(text);
}

void RecordReader::invalid_type(std::string_view wanted) {
  fail(fmt::format("invalid type: {}, expected {}", found(), wanted));
}

// What comes next, for a refusal: a scalar is taken whole, a container is only named.
std::string RecordReader::found() {
  switch (cursor_.peek()) {
    case JsonCursor::Kind::Null:
      cursor_.null();
      return "null";
    case JsonCursor::Kind::Boolean:
      return fmt::format("boolean `{}`", cursor_.boolean());
    case JsonCursor::Kind::Number:
      return number_found(cursor_.number());
    case JsonCursor::Kind::String:
      return fmt::format("string {}", nlohmann::json(cursor_.string()).dump());
    case JsonCursor::Kind::Array:
      return "sequence";
    case JsonCursor::Kind::Object:
      break;
  }
  return "map";
}

}  // namespace zel::http
