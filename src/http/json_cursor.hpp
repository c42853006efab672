#pragma once
// A pull reader over one JSON text. The caller asks for the value it expects next, so a record
// is read while the text is parsed and its first fault ends the reading; nothing of the text is
// kept beyond the values the caller takes.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel::http {

// Arrays and objects nested this deep are refused as malformed, skipped values included, so
// that reading stays within time and memory bounded by the text's size.
inline constexpr std::size_t kMaxJsonNesting = 128;

// A fault found while reading: of the text itself (syntax) or of its fit to what the caller
// wanted (data). The text ends with " at line L column C".
struct JsonError : std::runtime_error {
  enum class Kind { Syntax, Data };
  Kind kind;
  JsonError(Kind k, const std::string& text) : std::runtime_error(text), kind(k) {}
};

class JsonCursor {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  struct Number {
    std::string_view text;  // as written
    bool integer;           // written without fraction and exponent
    double value;
  };

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The kind of the next value, blanks skipped; a syntax fault when no value starts there.
  Kind peek();

  void null();
  bool boolean();
  Number number();
  std::string string();

  // Containers: open() enters the array or object that peek() announced; then more_*(first)
  // says whether an element or a member follows (its comma consumed) or the container closed.
  // A member's key comes from key(); its colon is consumed by the next peek.
  void open();
  bool more_elements(bool first);
  bool more_members(bool first);
  std::string key();

  // The next value, whatever it is: dropped, or built as a free JSON value.
  void skip();
  nlohmann::json value();

  // Whether only blanks are left.
  bool at_end();

  // Faults at the reader's position: data faults just after the last character taken, syntax
  // faults at the character that stopped the reader.
  [[noreturn]] void fail_data(std::string_view message) const;
  [[noreturn]] void fail_syntax(std::string_view message) const;

 private:
  void skip_blanks();
  bool eof() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  bool next_entry(bool first, char close, std::string_view container);
  void literal(std::string_view word);
  void scan_string(std::string* out);
  void scan_escape(std::string* out);
  unsigned hex4();
  [[noreturn]] void fail_at(JsonError::Kind kind, std::size_t offset, std::string_view message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool colon_pending_ = false;
};

}  // namespace zel::http
