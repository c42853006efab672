/*
 * Reads JSON text in one forward pass, with a single position that never goes back, and throws a
 * JsonError at the first fault. A caller peeks at the kind of the next value, then calls the
 * reader for that kind. For a container it calls open(), then more_elements() or more_members()
 * before each entry, and key() before each member's value. skip() and value() follow the same
 * protocol recursively. The colon after a key is left for the next peek(), so a member's value
 * must be peeked at before it is read.
 */
#include "http/json_cursor.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace zel::http {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects a code point up to 0x10FFFF that is no surrogate, which scan_escape() ensures. For
// example 0xE9 takes two bytes: 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <class Int>
bool parse_int(std::string_view text, Int& out) {
  // An overflow or an unread rest counts as failure, which lets value() try the next wider kind.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Passes blanks and a pending colon but nothing of the value itself, so peeking twice gives the
// same answer. The first byte alone decides the kind; the reader called next checks the rest.
JsonCursor::Kind JsonCursor::peek() {
  if (colon_pending_) {
    skip_blanks();
    if (eof()) fail_syntax("EOF while parsing an object");
    if (current() != ':') fail_syntax("expected `:`");
    ++pos_;
    colon_pending_ = false;
  }
  skip_blanks();
  if (eof()) fail_syntax("EOF while parsing a value");
  switch (current()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Boolean;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (current() == '-' || is_digit(current())) return Kind::Number;
      fail_syntax("expected value");
  }
}

void JsonCursor::null() { literal("null"); }

bool JsonCursor::boolean() {
  // Relies on peek() having found a 't' or an 'f' here; anything but 't' is then read as "false".
  const bool value = current() == 't';
  literal(value ? "true" : "false");
  return value;
}

JsonCursor::Number JsonCursor::number() {
  const auto start = pos_;
  auto digits = [this] {
    if (eof() || !is_digit(current())) fail_syntax(eof() ? "EOF while parsing a value" : "invalid number");
    while (!eof() && is_digit(current())) ++pos_;
  };
  if (current() == '-') ++pos_;
  // A leading zero must stand alone before the fraction or exponent: "0.5" and "-0" pass, "012"
  // does not.
  if (!eof() && current() == '0') {
    ++pos_;
    if (!eof() && is_digit(current())) fail_syntax("invalid number");
  } else {
    digits();
  }
  bool integer = true;
  if (!eof() && current() == '.') {
    integer = false;
    ++pos_;
    digits();
  }
  if (!eof() && (current() == 'e' || current() == 'E')) {
    integer = false;
    ++pos_;
    if (!eof() && (current() == '+' || current() == '-')) ++pos_;
    digits();
  }
  const auto text = text_.substr(start, pos_ - start);
  double value = 0;
  // The grammar was checked above, so what can fail here is the range, as with 1e400. Integers are
  // converted too, since value() falls back on the double.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    fail_at(JsonError::Kind::Syntax, pos_, "number out of range");
  }
  return {text, integer, value};
}

std::string JsonCursor::string() {
  ++pos_;
  std::string out;
  scan_string(&out);
  return out;
}

void JsonCursor::open() {
  // Keeps the depth below kMaxJsonNesting, which also bounds the recursion of skip() and value()
  // on hostile nesting.
  if (depth_ + 1 >= kMaxJsonNesting) fail_syntax("recursion limit exceeded");
  ++depth_;
  ++pos_;
}

bool JsonCursor::more_elements(bool first) { return next_entry(first, ']', "a list"); }

bool JsonCursor::more_members(bool first) {
  if (!next_entry(first, '}', "an object")) return false;
  // The text can end here only after a comma, since next_entry() checks for the end before it.
  if (eof()) fail_syntax("EOF while parsing an object");
  if (current() != '"') fail_syntax("key must be a string");
  return true;
}

std::string JsonCursor::key() {
  auto out = string();
  // Makes the next peek() demand the colon; until then the position stays just after the key's
  // closing quote.
  colon_pending_ = true;
  return out;
}

void JsonCursor::skip() {
  switch (peek()) {
    case Kind::Null:
      return null();
    case Kind::Boolean:
      boolean();
      return;
    case Kind::Number:
      number();
      return;
    case Kind::String:
      ++pos_;
      // With no output string the bytes and escapes are still checked, so skipped text must be as
      // valid as text that is read.
      return scan_string(nullptr);
    case Kind::Array:
      open();
      for (bool first = true; more_elements(first); first = false) skip();
      return;
    case Kind::Object:
      open();
      for (bool first = true; more_members(first); first = false) {
        ++pos_;
        scan_string(nullptr);
        colon_pending_ = true;
        skip();
      }
      return;
  }
}

nlohmann::json JsonCursor::value() {
  switch (peek()) {
    case Kind::Null:
      null();
      return nullptr;
    case Kind::Boolean:
      return boolean();
    case Kind::Number: {
      // The kinds nlohmann's own parser gives: unsigned from 0, signed below, else floating.
      const auto n = number();
      std::uint64_t u = 0;
      std::int64_t i = 0;
      // "5" is kept unsigned and "-5" signed; 18446744073709551616 fits neither and becomes a
      // double.
      if (n.integer && n.text.front() != '-' && parse_int(n.text, u)) return u;
      if (n.integer && parse_int(n.text, i)) return i;
      return n.value;
    }
    case Kind::String:
      return string();
    case Kind::Array: {
      auto out = nlohmann::json::array();
      open();
      for (bool first = true; more_elements(first); first = false) out.push_back(value());
      return out;
    }
    case Kind::Object: {
      auto out = nlohmann::json::object();
      open();
      for (bool first = true; more_members(first); first = false) {
        // Needs its own statement: an assignment evaluates its right side first, which would read
        // the value before its key.
        auto name = key();
        out[std::move(name)] = value();  // a repeated key keeps its last value
      }
      return out;
    }
  }
  return nullptr;
}

// Reading a value does not look at what follows it; a caller that wants nothing more in the text
// must ask here.
bool JsonCursor::at_end() {
  skip_blanks();
  return eof();
}

void JsonCursor::fail_data(std::string_view message) const { fail_at(JsonError::Kind::Data, pos_, message); }

void JsonCursor::fail_syntax(std::string_view message) const {
  // Counts the offending byte in, so that columns start at 1: in "[1 2]" the '2' at offset 3 is
  // reported at column 4. At the end of the text there is no such byte to count.
  fail_at(JsonError::Kind::Syntax, eof() ? pos_ : pos_ + 1, message);
}

void JsonCursor::skip_blanks() {
  while (!eof() && (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r')) ++pos_;
}

bool JsonCursor::next_entry(bool first, char close, std::string_view container) {
  skip_blanks();
  if (eof()) fail_syntax(fmt::format("EOF while parsing {}", container));
  if (current() == close) {
    ++pos_;
    // Pairs with the increment in open(): the closing bracket is consumed here, so the caller has
    // nothing left to close.
    --depth_;
    return false;
  }
  if (!first) {
    if (current() != ',') fail_syntax(fmt::format("expected `,` or `{}`", close));
    ++pos_;
    skip_blanks();
    // Refuses "[1,]". In "[,1]" the first comma is left in place, and the peek() that follows
    // refuses it as no value.
    if (!eof() && current() == close) fail_syntax("trailing comma");
  }
  return true;
}

void JsonCursor::literal(std::string_view word) {
  for (const char c : word) {
    if (eof()) fail_syntax("EOF while parsing a value");
    if (current() != c) fail_syntax("invalid literal");
    ++pos_;
  }
}

// From just after the opening quote to just after the closing one. Escapes are ASCII, so the
// raw text between the quotes is valid UTF-8 exactly when the string's bytes are.
void JsonCursor::scan_string(std::string* out) {
  const auto start = pos_;
  // Start of the plain bytes not yet copied. For ab\ncd, "ab" is appended at the backslash, the
  // escape adds its newline, and "cd" follows at the closing quote. `start` stays put for the
  // UTF-8 check over the whole string.
  auto segment = pos_;
  for (;;) {
    if (eof()) fail_syntax("EOF while parsing a string");
    const char c = current();
    if (c == '"') break;
    if (c == '\\') {
      if (out != nullptr) out->append(text_.substr(segment, pos_ - segment));
      ++pos_;
      scan_escape(out);
      segment = pos_;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      ++pos_;
    }
  }
  if (!is_valid_utf8(text_.substr(start, pos_ - start))) fail_syntax("invalid unicode code point");
  if (out != nullptr) out->append(text_.substr(segment, pos_ - segment));
  ++pos_;
}

void JsonCursor::scan_escape(std::string* out) {
  if (eof()) fail_syntax("EOF while parsing a string");
  const char c = current();
  // Steps past the escape letter at once, so the errors below use fail_at() with the position as
  // it is; fail_syntax() would count one byte too many.
  ++pos_;
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      fail_at(JsonError::Kind::Syntax, pos_, "invalid escape");
  }
  if (plain != 0) {
    if (out != nullptr) *out += plain;
    return;
  }
  auto cp = hex4();
  if (cp >= 0xDC00 && cp < 0xE000) fail_at(JsonError::Kind::Syntax, pos_, "lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp < 0xDC00) {
    if (text_.substr(pos_, 2) != "\\u") fail_at(JsonError::Kind::Syntax, pos_, "lone leading surrogate in hex escape");
    pos_ += 2;
    const auto low = hex4();
    if (low < 0xDC00 || low >= 0xE000) fail_at(JsonError::Kind::Syntax, pos_, "lone leading surrogate in hex escape");
    // Each half carries 10 bits above 0x10000: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out != nullptr) append_utf8(*out, cp);
}

unsigned JsonCursor::hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (eof()) fail_syntax("EOF while parsing a string");
    const char c = current();
    unsigned digit = 0;
    if (is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      fail_syntax("invalid escape");
    }
    // "00e9" goes through 0, 0 and 14 to 14 * 16 + 9 = 233.
    value = value * 16 + digit;
    ++pos_;
  }
  return value;
}

void JsonCursor::fail_at(JsonError::Kind kind, std::size_t offset, std::string_view message) const {
  // Lines are counted only once something fails, so reading keeps no count. Columns are in bytes,
  // not characters: with the last newline at offset 4, offset 7 is column 2. A raw newline refused
  // inside a string is itself counted, and so is reported at column 0 of the next line.
  const auto before = text_.substr(0, offset);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto newline = before.rfind('\n');
  const auto column = newline == std::string_view::npos ? offset : offset - newline - 1;
  throw JsonError(kind, fmt::format("{} at line {} column {}", message, line, column));
}

}  // namespace zel::http
