#pragma once
// The one JSON writer of everything sent to a client: compact text, no spaces; strings escape
// only the quote, the backslash and control characters, every other byte is written as it is
// (no validation: writing never fails); integers in plain decimal; a double as its shortest
// round-trip text with ".0" when whole and an exponent only from 1e16 up and below 1e-5
// ("1e16", "1.5e-7"); NaN and infinities as null.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace zel {

// Whether a byte must be escaped inside a JSON string.
constexpr bool json_needs_escape(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }

// A key written in the program's text: known when it is compiled, so checked then to need no
// escaping, and written as it stands.
class JsonKey {
 public:
  template <std::size_t N>
  consteval JsonKey(const char (&name)[N]) : text_(name, N - 1) {
    for (const char c : text_) {
      if (json_needs_escape(c)) throw "a key written as it stands";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Appends to a text the caller owns, so that a record can be written straight into a reply
// buffer. Commas are placed by the writer; the caller keeps keys and values in turn.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& key(JsonKey name);
  // A key made at run time, escaped as a string value is.
  template <class Text>
  requires(std::convertible_to<const Text&, std::string_view> &&
           !std::is_array_v<Text>) JsonWriter& key(const Text& name) {
    return escaped_key(name);
  }

  JsonWriter& null();
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonWriter& value(T number) {
    separate();
    append_integer(static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(number));
    return *this;
  }
  template <class T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }
  // A JSON value, keys in the value's own order: declaration order for ordered_json, ascending
  // for json.
  template <class J>
  requires nlohmann::detail::is_basic_json<J>::value JsonWriter& value(const J& node);

  template <class T>
  JsonWriter& field(JsonKey name, const T& v) {
    return key(name).value(v);
  }
  template <class Text, class T>
  requires(std::convertible_to<const Text&, std::string_view> &&
           !std::is_array_v<Text>) JsonWriter& field(const Text& name, const T& v) {
    return escaped_key(name).value(v);
  }

 private:
  JsonWriter& escaped_key(std::string_view name);
  void separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void append_integer(std::int64_t number);
  void append_integer(std::uint64_t number);

  std::string& out_;
  bool after_value_ = false;  // the next key or value needs a comma first
};

// The compact text of a value.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace zel
