#pragma once
// Reading request bodies and query strings into request records. A request that cannot be
// read is refused with the server's own plain-text replies (415, 400, 422), before any
// handler work. A record type T provides `static T read(FieldReader&)`.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "http/message.hpp"

namespace zel::http {

// A refusal of the HTTP layer itself: plain text, not an API error.
struct Rejection : std::exception {
  unsigned status;
  std::string text;
  Rejection(unsigned s, std::string t) : status(s), text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  Response response() const { return Response::text(status, text); }
};

inline constexpr std::string_view kBodyPrefix = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

// JSON text with the keys that appeared twice, as JSON pointers ("/items/0/name").
struct JsonDocument {
  nlohmann::json value;
  std::set<std::string> duplicate_keys;
};

JsonDocument parse_json_text(std::string_view text);

// 415 unless the content type names JSON, 400 unless the body is JSON.
JsonDocument parse_json_body(const Request& request);

// What a field holds, for reading into record fields; a failure is a 422 (body) or 400 (query).
class FieldReader {
 public:
  // A JSON object (`pointer` locates it in the document, for duplicate checks).
  FieldReader(const nlohmann::json& object, const std::set<std::string>& duplicates, std::string pointer);
  // A query string's pairs.
  explicit FieldReader(const std::multimap<std::string, std::string>& query_pairs);

  template <class T>
  T required(const std::string& name) {
    auto value = optional<T>(name, true);
    return std::move(*value);
  }

  template <class T>
  std::optional<T> optional(const std::string& name) {
    return optional<T>(name, false);
  }

  // Whether the key is present at all (null included); for partial updates.
  bool has(const std::string& name) const;

  [[noreturn]] void fail(const std::string& message) const;

  template <class T>
  struct Tag {};

 private:
  template <class T>
  std::optional<T> optional(const std::string& name, bool required);

  std::string child_pointer(const std::string& name) const;
  void check_duplicate(const std::string& name) const;
  std::optional<std::string> query_value(const std::string& name, bool required) const;

  static std::string kind_of(const nlohmann::json& v);
  void expect(const std::string& name, bool ok, const nlohmann::json& v, const char* wanted) const;

  template <class T>
  T decode(const std::string& name, const nlohmann::json& v, Tag<T>);
  std::string decode(const std::string& name, const nlohmann::json& v, Tag<std::string>);
  std::int64_t decode(const std::string& name, const nlohmann::json& v, Tag<std::int64_t>);
  double decode(const std::string& name, const nlohmann::json& v, Tag<double>);
  bool decode(const std::string& name, const nlohmann::json& v, Tag<bool>);
  nlohmann::json decode(const std::string& name, const nlohmann::json& v, Tag<nlohmann::json>);
  template <class T>
  std::vector<T> decode(const std::string& name, const nlohmann::json& v, Tag<std::vector<T>>);

  std::string from_text(const std::string& name, const std::string& text, Tag<std::string>);
  std::int64_t from_text(const std::string& name, const std::string& text, Tag<std::int64_t>);
  double from_text(const std::string& name, const std::string& text, Tag<double>);
  bool from_text(const std::string& name, const std::string& text, Tag<bool>);

  const nlohmann::json* object_ = nullptr;
  const std::set<std::string>* duplicates_ = nullptr;
  std::string pointer_;
  const std::multimap<std::string, std::string>* query_ = nullptr;
};

// A nested record.
template <class T>
T FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<T>) {
  expect(name, v.is_object(), v, "a map");
  FieldReader nested(v, *duplicates_, child_pointer(name));
  return T::read(nested);
}

template <class T>
std::vector<T> FieldReader::decode(const std::string& name, const nlohmann::json& v, Tag<std::vector<T>>) {
  expect(name, v.is_array(), v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  FieldReader list(v, *duplicates_, child_pointer(name));
  for (std::size_t i = 0; i < v.size(); ++i) {
    out.push_back(list.decode(std::to_string(i), v[i], Tag<T>{}));
  }
  return out;
}

template <class T>
std::optional<T> FieldReader::optional(const std::string& name, bool required) {
  if (query_ != nullptr) {
    auto text = query_value(name, required);
    if (!text) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, bool>) {
      return from_text(name, *text, Tag<T>{});
    } else {
      fail(fmt::format("{}: cannot be read from a query string", name));
    }
  }
  check_duplicate(name);
  const auto it = object_->find(name);
  if (it == object_->end() || it->is_null()) {
    if (!required) return std::nullopt;
    if (it == object_->end()) fail(fmt::format("missing field `{}`", name));
  }
  return decode(name, *it, Tag<T>{});
}

// The body read as the record T: 415, 400 or 422 on failure.
template <class T>
T read_json_body(const Request& request) {
  const auto document = parse_json_body(request);
  if (!document.value.is_object()) {
    throw Rejection(422, fmt::format("{}invalid type: expected a map", kBodyPrefix));
  }
  FieldReader reader(document.value, document.duplicate_keys, "");
  return T::read(reader);
}

std::multimap<std::string, std::string> parse_query_pairs(std::string_view query);

// The query string read as the record T: 400 on failure.
template <class T>
T read_query(const Request& request) {
  const auto pairs = parse_query_pairs(request.query);
  FieldReader reader(pairs);
  return T::read(reader);
}

}  // namespace zel::http
