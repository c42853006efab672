#include "common/json_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/decimal_text.hpp"

namespace zel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The position of the first byte from `from` on that must be escaped, or the size. Eight bytes
// are looked at at once: a byte below 0x20, or one equal to the quote or the backslash, sets its
// high bit in `special`. A borrow can set a later byte's bit too, never an earlier one's, so the
// lowest bit set is a true find.
std::size_t plain_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, 8);
      const auto special =
          ((word - kOnes * 0x20) & ~word & kHigh) | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'));
      if (special != 0) return i + static_cast<std::size_t>(std::countr_zero(special)) / 8;
    }
  }
  while (i < text.size() && !json_needs_escape(text[i])) ++i;
  return i;
}

void append_escape(std::string& out, unsigned char c) {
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

// Runs of plain bytes are copied whole, between the escapes; a text without any (most of them)
// goes in with its quotes and the comma before it, if any, in one piece.
void append_string(std::string& out, std::string_view text, bool comma) {
  auto end = plain_end(text, 0);
  if (end == text.size()) {
    const auto at = out.size();
    out.resize(at + (comma ? 1 : 0) + text.size() + 2);
    char* place = out.data() + at;
    if (comma) *place++ = ',';
    *place++ = '"';
    std::memcpy(place, text.data(), text.size());
    place[text.size()] = '"';
    return;
  }
  if (comma) out += ',';
  out += '"';
  for (std::size_t run = 0;;) {
    out.append(text.data() + run, end - run);
    if (end == text.size()) break;
    append_escape(out, static_cast<unsigned char>(text[end]));
    run = end + 1;
    end = plain_end(text, run);
  }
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

// Keys are most of what a record writes: the comma, the quoted name and the colon go in as one
// piece.
JsonWriter& JsonWriter::key(JsonKey name) {
  const auto text = name.text();
  std::array<char, 64> piece;                                    // written before it is read
  if (text.size() + 4 > piece.size()) return escaped_key(text);  // nothing in it to escape
  std::size_t size = 0;
  if (after_value_) piece[size++] = ',';
  piece[size++] = '"';
  std::memcpy(piece.data() + size, text.data(), text.size());
  size += text.size();
  piece[size++] = '"';
  piece[size++] = ':';
  out_.append(piece.data(), size);
  after_value_ = false;
  return *this;
}

JsonWriter& JsonWriter::escaped_key(std::string_view name) {
  append_string(out_, name, after_value_);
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
  append_string(out_, text, after_value_);
  after_value_ = true;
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
