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

std::uint64_t word_at(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, 8);
  return word;
}

void put_word(char* at, std::uint64_t word) { std::memcpy(at, &word, 8); }

// Of eight bytes at once, a byte below 0x20, or one equal to the quote or the backslash, sets its
// high bit. A borrow can set a later byte's bit too, never an earlier one's, so the lowest bit set
// is a true find, and none is set when no byte must be escaped.
std::uint64_t special_bytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return ((word - kOnes * 0x20) & ~word & kHigh) | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'));
}

// The position of the first byte from `from` on that must be escaped, or the size.
std::size_t plain_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      const auto special = special_bytes(word_at(text.data() + i));
      if (special != 0) return i + static_cast<std::size_t>(std::countr_zero(special)) / 8;
    }
  }
  while (i < text.size() && !json_needs_escape(text[i])) ++i;
  return i;
}

// Most keys and values are short: they are copied by whole words (the last one overlapping the
// one before), which the compiler writes in place, and go into the text in one piece. Each call
// of the library's copy would cost more than the copy itself.
constexpr std::size_t kShortText = 64;
using Piece = std::array<char, kShortText + 4>;  // the comma, the quotes and the colon around

// Copies `text`, of at most kShortText bytes, to `to`.
void copy_short(char* to, std::string_view text) {
  const auto size = text.size();
  const char* from = text.data();
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) put_word(to + i, word_at(from + i));
    put_word(to + size - 8, word_at(from + size - 8));
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Whether any byte of `text`, of at most kShortText bytes, must be escaped.
bool short_needs_escape(std::string_view text) {
  const auto size = text.size();
  if (size < 8) {
    bool found = false;
    for (const char c : text) found = found || json_needs_escape(c);
    return found;
  }
  std::uint64_t special = 0;
  for (std::size_t i = 0; i + 8 < size; i += 8) special |= special_bytes(word_at(text.data() + i));
  return (special | special_bytes(word_at(text.data() + size - 8))) != 0;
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

// A short text that needs no escape, quoted, with the comma before it and the colon after it
// as asked, in one piece.
void append_short_plain(std::string& out, std::string_view text, bool comma, bool colon) {
  Piece piece;  // written before it is read
  std::size_t size = 0;
  if (comma) piece[size++] = ',';
  piece[size++] = '"';
  copy_short(piece.data() + size, text);
  size += text.size();
  piece[size++] = '"';
  if (colon) piece[size++] = ':';
  out.append(piece.data(), size);
}

// Runs of plain bytes are copied whole, between the escapes.
void append_string(std::string& out, std::string_view text, bool comma) {
  if (text.size() <= kShortText && !short_needs_escape(text)) return append_short_plain(out, text, comma, false);
  if (comma) out += ',';
  out += '"';
  for (std::size_t run = 0;;) {
    const auto end = plain_end(text, run);
    out.append(text.data() + run, end - run);
    if (end == text.size()) break;
    append_escape(out, static_cast<unsigned char>(text[end]));
    run = end + 1;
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

JsonWriter& JsonWriter::key(JsonKey name) {
  const auto text = name.text();
  if (text.size() > kShortText) return escaped_key(text);  // nothing in it to escape
  append_short_plain(out_, text, after_value_, true);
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
