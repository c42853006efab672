#include "common/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "common/decimal_text.hpp"

namespace zel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

template <class Number>
void append_number(std::string& out, Number number) {
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
  out.append(buffer.data(), end);
}

void append_double(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  const auto d = shortest_decimal(number);
  if (d.exponent >= -5 && d.exponent < 16) {
    append_plain(out, d);
    if (d.count <= d.exponent + 1) out += ".0";
    return;
  }
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) out.append(".").append(d.digits.data() + 1, static_cast<std::size_t>(d.count - 1));
  out += 'e';
  append_number(out, d.exponent);
}

}  // namespace

void JsonWriter::separate() {
  if (after_value_) out_ += ',';
  after_value_ = true;
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  out_ += bracket;
  after_value_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_ += ':';
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  append_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  separate();
  append_double(out_, number);
  return *this;
}

void JsonWriter::append_integer(std::int64_t number) { append_number(out_, number); }
void JsonWriter::append_integer(std::uint64_t number) { append_number(out_, number); }

template <class J>
requires nlohmann::detail::is_basic_json<J>::value JsonWriter& JsonWriter::value(const J& node) {
  using Type = typename J::value_t;
  switch (node.type()) {
    case Type::boolean:
      return value(node.template get<bool>());
    case Type::number_integer:
      return value(node.template get<std::int64_t>());
    case Type::number_unsigned:
      return value(node.template get<std::uint64_t>());
    case Type::number_float:
      return value(node.template get<double>());
    case Type::string:
      return value(std::string_view(node.template get_ref<const typename J::string_t&>()));
    case Type::array:
      begin_array();
      for (const auto& element : node) value(element);
      return end_array();
    case Type::object:
      begin_object();
      for (auto it = node.begin(); it != node.end(); ++it) key(it.key()).value(it.value());
      return end_object();
    default:  // null; binary and discarded values are never built by the program
      return null();
  }
}

template JsonWriter& JsonWriter::value(const nlohmann::json&);
template JsonWriter& JsonWriter::value(const nlohmann::ordered_json&);

std::string json_text(const nlohmann::json& value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

std::string json_text(const nlohmann::ordered_json& value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

}  // namespace zel
