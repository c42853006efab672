/*
 * Pins, byte for byte, the JSON text of JsonWriter and json_text and the digits of the decimal
 * conversions. A JsonWriter writes into a string owned by the caller, and its calls chain from the
 * opening of an array or object to its end. Several tests also compare with a second source:
 * nlohmann::json reading the text back, json_text given the same record as a value, or
 * std::to_chars. The escape tests move one byte through every position of a text, because the
 * place of a byte decides which path finds it.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/decimal_text.hpp"
#include "common/json_writer.hpp"

namespace zel {
namespace {

// A bare number is a complete JSON text, so no array or object has to be opened around it.
std::string written(double number) {
  std::string out;
  JsonWriter(out).value(number);
  return out;
}

TEST(JsonWriter, DoublesTakeTheirShortestTextWithAPointOrAnExponent) {
  struct Case {
    double value;
    const char* text;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Plain digits serve from 1e-5 up to just below 1e16, and an exponent outside that range: 1e-5
  // is 0.00001, while 1e-6 keeps its exponent. A whole number gets ".0", so that it still reads as
  // a floating-point value. JSON has no form for NaN or the infinities, which become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12000.0, "12000.0"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {-1e16, "-1e16"},
      {1.5e300, "1.5e300"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(c.value), c.text);
    // A null cannot be read back as a number. For the others the shortest text must still give the
    // same double; the sign of -0.0 is checked by the text alone, since -0.0 == 0.0.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(nlohmann::json::parse(c.text).get<double>(), c.value);
    }
  }
}

// The largest unsigned value fits no signed 64-bit integer, and a pass through double would round
// it up to 18446744073709551616.
TEST(JsonWriter, IntegersArePlainDecimal) {
  std::string out;
  JsonWriter(out)
      .begin_array()
      .value(0)
      .value(15)
      .value(std::int64_t{-2})
      .value(std::numeric_limits<std::int64_t>::min())
      .value(std::numeric_limits<std::uint64_t>::max())
      .end_array();
  EXPECT_EQ(out, "[0,15,-2,-9223372036854775808,18446744073709551615]");
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlCharactersOnly) {
  struct Case {
    // Not a C string, because one row starts with a zero byte, which would end it at once.
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Crème brûlée à 5 €", R"("Crème brûlée à 5 €")"},
      {"dit \"oui\" \\ non /", R"("dit \"oui\" \\ non /")"},
      {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                         "\x7f"
                                         R"(")"},
      {"\x1b[0m", R"("\u001b[0m")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out;
    JsonWriter(out).value(c.text);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(nlohmann::json::parse(out), c.text);
  }
}

// Plain bytes are looked at eight at a time: an escape, or a byte beside one in value, at every
// place of a long text and of its last short part, after bytes from above 0x7f.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfALongText) {
  struct Case {
    char byte;
    const char* json;
  };
  // The unescaped rows are near misses: the space follows the last control character, '!' and '#'
  // surround the quote, '[' and ']' surround the backslash. 0xa2 and 0xdc are the quote and the
  // backslash with the top bit set, which must not be taken for them.
  const Case cases[] = {
      {'"', R"(\")"},
      {'\\', R"(\\)"},
      {'\n', R"(\n)"},
      {'\x01', R"(\u0001)"},
      {'\x1f', R"(\u001f)"},
      {'\0', R"(\u0000)"},
      {' ', " "},
      {'!', "!"},
      {'#', "#"},
      {'[', "["},
      {']', "]"},
      {'\x7f', "\x7f"},
      {'\x80', "\x80"},
      {'\xa2', "\xa2"},
      {'\xdc', "\xdc"},
  };
  // Two groups of eight and a rest of five, so the byte visits full groups and the short tail.
  constexpr std::size_t kLength = 21;
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < kLength; ++at) {
      SCOPED_TRACE(testing::Message() << c.json << " at " << at);
      // A run of 0xc3 is not valid UTF-8, so the result is compared as bytes and not parsed back.
      std::string text(kLength, '\xc3');
      text[at] = c.byte;
      std::string out;
      JsonWriter(out).value(text);
      EXPECT_EQ(out, "\"" + text.substr(0, at) + c.json + text.substr(at + 1) + "\"");
    }
  }
}

// Short texts are copied in one piece and longer ones in runs between the escapes: both find an
// escape at every place, the bytes either side of the length where one way gives way to the other.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfTextsOfEveryLength) {
  const std::pair<char, std::string> escapes[] = {
      {'"', R"(\")"}, {'\\', R"(\\)"}, {'\x1f', R"(\u001f)"}, {'\x80', "\x80"}};
  // The lengths lie on both sides of 8 and of 64, with longer ones that leave a short rest.
  for (const std::size_t length : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 72u, 130u}) {
    for (const auto& [byte, escaped] : escapes) {
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(testing::Message() << escaped << " at " << at << " of " << length);
        std::string text(length, 'a');
        text[at] = byte;
        std::string out;
        // The first element makes the text begin in the middle of the output, after bytes that
        // must stay as they were.
        JsonWriter(out).begin_array().value("x").value(text).end_array();
        EXPECT_EQ(out, "[\"x\",\"" + text.substr(0, at) + escaped + text.substr(at + 1) + "\"]");
      }
    }
  }
}

TEST(JsonWriter, KeysMadeAtRunTimeAreEscaped) {
  const std::string name = "a\"b";
  std::string out;
  // field writes a key and its value in one call and must escape the key as key() does; a bare
  // quote would end the name early.
  JsonWriter(out).begin_object().key(name).value(1).field(std::string_view("c\n"), 2).field("d", 3).end_object();
  EXPECT_EQ(out, R"({"a\"b":1,"c\n":2,"d":3})");
}

TEST(JsonWriter, RecordsKeepTheirFieldOrderAndFreeValuesSortTheirKeys) {
  nlohmann::ordered_json record;
  record["id"] = "c1";
  record["total"] = 12000.0;
  record["notes"] = nullptr;
  record["items"] = nlohmann::ordered_json::array({{{"quantity", 2}, {"name", "Riz"}}});
  EXPECT_EQ(json_text(record), R"({"id":"c1","total":12000.0,"notes":null,"items":[{"quantity":2,"name":"Riz"}]})");

  // nlohmann::json holds the keys of an object sorted, unlike ordered_json, so total, id, b comes
  // out as b, id, total, and the nested object is sorted too.
  const nlohmann::json free = nlohmann::json::parse(R"({"total":1e16,"id":"c1","b":[true,false,{"z":1,"a":0.5}]})");
  EXPECT_EQ(json_text(free), R"({"b":[true,false,{"a":0.5,"z":1}],"id":"c1","total":1e16})");
  EXPECT_EQ(json_text(nlohmann::json::object()), "{}");
  EXPECT_EQ(json_text(nlohmann::json::array()), "[]");
}

TEST(JsonWriter, StreamingGivesTheSameTextAsTheValue) {
  // An empty optional keeps its key and is written as null; the field is not left out.
  const std::optional<std::string> absent;
  const std::optional<double> amount = 500.0;
  std::string streamed;
  JsonWriter out(streamed);
  out.begin_object()
      .field("id", "c1")
      .field("table_id", absent)
      .field("discount_total", 0.0)
      .field("priority", std::int64_t{0})
      .field("amount", amount)
      .field("paid", false)
      .key("items")
      .begin_array();
  for (const auto* name : {"Riz", "Jus"}) out.begin_object().field("name", name).field("price_delta", 0.0).end_object();
  out.end_array().key("empty").begin_array().end_array();
  out.field("data", nlohmann::json{{"b", 1}, {"a", nullptr}}).end_object();

  nlohmann::ordered_json value;
  value["id"] = "c1";
  value["table_id"] = nullptr;
  value["discount_total"] = 0.0;
  value["priority"] = 0;
  value["amount"] = 500.0;
  value["paid"] = false;
  value["items"] = {{{"name", "Riz"}, {"price_delta", 0.0}}, {{"name", "Jus"}, {"price_delta", 0.0}}};
  value["empty"] = nlohmann::ordered_json::array();
  // This record keeps insertion order, so a is put before b by hand to match the sorted keys of
  // the streamed nlohmann::json value.
  value["data"] = {{"a", nullptr}, {"b", 1}};
  EXPECT_EQ(streamed, json_text(value));
  // The literal is needed as well, since both ways could otherwise agree on the same wrong text.
  EXPECT_EQ(streamed, R"({"id":"c1","table_id":null,"discount_total":0.0,"priority":0,"amount":500.0,"paid":false,)"
                      R"("items":[{"name":"Riz","price_delta":0.0},{"name":"Jus","price_delta":0.0}],"empty":[],)"
                      R"("data":{"a":null,"b":1}})");
}

TEST(DecimalText, PlainDigitsWithoutExponentNorTrailingPoint) {
  struct Case {
    double value;
    const char* text;
  };
  // Unlike the JSON form, whole numbers get no ".0" and large or small ones no exponent: 1e21 is
  // written with all its zeros.
  const Case cases[] = {
      {12000.0, "12000"},
      {12500.5, "12500.5"},
      {0.1, "0.1"},
      {-3.25, "-3.25"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1.5e17, "150000000000000000"},
      {1e-7, "0.0000001"},
      {-2.5e-6, "-0.0000025"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_text(c.value), c.text);
  }
}

// Values of a few decimals take a shorter way to their digits than the others: either way the
// digits and exponent are those of the general shortest conversion, neighbours included.
TEST(DecimalText, FewDecimalsGiveTheDigitsOfTheGeneralConversion) {
  // Without a precision, to_chars gives the fewest digits that read back to the same double.
  const auto general = [](double value) {
    std::array<char, 32> buffer{};
    const auto end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
    return std::string(buffer.data(), end);
  };
  // Rebuilds the to_chars layout from the parts: 12000 has digits 12 and exponent 4, giving
  // "1.2e+04". The point appears only with a second digit, and the exponent has a sign and at
  // least two digits.
  const auto scientific = [](const ShortestDecimal& d) {
    std::string text = d.negative ? "-" : "";
    text += d.digits[0];
    if (d.count > 1) text.append(".").append(d.digits.data() + 1, static_cast<std::size_t>(d.count - 1));
    std::array<char, 8> exponent{};
    std::snprintf(exponent.data(), exponent.size(), "e%+03d", d.exponent);
    return text + exponent.data();
  };
  std::vector<double> values = {0.0,     -0.0,      0.001,       0.0005,         1e-4,         999.999,     1000.0,
                                12000.0, 0.1 + 0.2, 1e9 + 0.001, 2147483647.999, 2147483648.0, 2147483647.5};
  for (int n = -30000; n <= 30000; n += 7) {
    for (const double scale : {1.0, 10.0, 100.0, 1000.0}) values.push_back(n / scale);
  }
  // The size is taken first because the loop appends to the same vector and would otherwise never
  // reach its end.
  const auto count = values.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The nearest doubles on either side differ in the last bit, so a value close to a short
    // decimal must not be given that decimal's digits.
    values.push_back(std::nextafter(values[i], 1e300));
    values.push_back(std::nextafter(values[i], -1e300));
  }
  for (const double value : values) {
    SCOPED_TRACE(general(value));
    EXPECT_EQ(scientific(shortest_decimal(value)), general(value));
  }
}

}  // namespace
}  // namespace zel
