#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "common/text.hpp"

namespace zel {
namespace {

TEST(CommonText, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"}, {"\t\n\r\v\fa\x0b", "a"}, {"\u00a0\u2003\u3000x\u2028\u0085", "x"}, {"   ", ""},
      {"", ""},           {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"é", "é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

// The program keeps its own list of white space, so that a start loads no Unicode library.
TEST(CommonText, TrimmedWhiteSpaceIsTheUnicodeLibrarysOwn) {
  std::vector<std::uint32_t> differing;
  for (std::uint32_t c = 0; c <= 0x10ffff; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue;  // surrogates have no UTF-8 form
    std::uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    if (trim_white_space(text).empty() != (u_isUWhiteSpace(static_cast<UChar32>(c)) != 0)) differing.push_back(c);
  }
  EXPECT_TRUE(differing.empty()) << differing.size() << " code points, the first U+" << std::hex << differing.front();
}

TEST(CommonText, EmailIsTrimmedAndFullyLowerCased) {
  EXPECT_EQ(normalize_email("  Gerant@Example.COM \n"), "gerant@example.com");
  EXPECT_EQ(normalize_email("ÉLODIE@X.MG"), "élodie@x.mg");
  // A capital sigma ending a word becomes the final small sigma; elsewhere the plain one.
  EXPECT_EQ(normalize_email("\u039f\u0394\u039f\u03a3@\u03a3A"), "\u03bf\u03b4\u03bf\u03c2@\u03c3a");
  EXPECT_EQ(normalize_email("   "), "");
  for (const auto& [text, plausible] : {std::pair{"a@b", true}, {"@", true}, {"ab", false}, {"", false}}) {
    EXPECT_EQ(looks_like_email(text), plausible) << text;
  }
}

TEST(CommonText, LengthsAreCountedInCodePoints) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abcdefg"), 7u);
  EXPECT_EQ(code_point_count("éééééééé"), 8u);
  EXPECT_EQ(code_point_count("😀😀"), 2u);
}

}  // namespace
}  // namespace zel
