#include "common/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <stdexcept>

#include "common/loaded_library.hpp"

namespace zel {
namespace {

// Code point starting at byte `i`, advancing `i` past it; negative for a byte that starts no
// well-formed sequence.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  auto index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(index);
  return c;
}

// Unicode's White_Space property, unchanged since Unicode 6.3.
bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// ICU's case mapping, for the e-mail addresses only: linked, its two libraries would be loaded
// by every start. Its functions carry the version in their names.
struct Icu {
  decltype(&u_strFromUTF8WithSub) from_utf8;
  decltype(&u_strToLower) to_lower;
  decltype(&u_strToUTF8WithSub) to_utf8;
};

Icu load_icu() {
  const std::string suffix = "_" U_ICU_VERSION_SHORT;
  void* library = open_library(("libicuuc.so." U_ICU_VERSION_SHORT));
  Icu icu{};
  if (library == nullptr || !find_function(library, ("u_strFromUTF8WithSub" + suffix).c_str(), icu.from_utf8) ||
      !find_function(library, ("u_strToLower" + suffix).c_str(), icu.to_lower) ||
      !find_function(library, ("u_strToUTF8WithSub" + suffix).c_str(), icu.to_utf8)) {
    throw std::runtime_error("bibliotheque Unicode indisponible");
  }
  return icu;
}

// Loaded once; a failed load is tried again by the next call.
const Icu& icu() {
  static const Icu loaded = load_icu();
  return loaded;
}

constexpr UChar32 kReplacement = 0xfffd;

// Runs `convert(out, capacity, status)`, which gives the length of its output, once to learn the
// size, then on a buffer of that size.
template <class Text, class Convert>
Text converted(Convert convert) {
  Text out;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = convert(nullptr, 0, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    convert(out.data(), length, status);
  }
  if (U_FAILURE(status)) throw std::runtime_error("conversion Unicode impossible");
  return out;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_white_space(next_code_point(text, i))) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string normalize_email(std::string_view text) {
  const auto trimmed = trim_white_space(text);
  const auto& i = icu();
  // Ill-formed bytes read as U+FFFD; lower-cased in the root locale.
  const auto wide = converted<std::u16string>([&](UChar* out, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    i.from_utf8(out, capacity, &length, trimmed.data(), static_cast<int32_t>(trimmed.size()), kReplacement, nullptr,
                &status);
    return length;
  });
  const auto lower = converted<std::u16string>([&](UChar* out, int32_t capacity, UErrorCode& status) {
    return i.to_lower(out, capacity, wide.data(), static_cast<int32_t>(wide.size()), "", &status);
  });
  return converted<std::string>([&](char* out, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    i.to_utf8(out, capacity, &length, lower.data(), static_cast<int32_t>(lower.size()), kReplacement, nullptr, &status);
    return length;
  });
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
  return count;
}

bool looks_like_email(std::string_view text) { return text.find('@') != std::string_view::npos; }

bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

}  // namespace zel
