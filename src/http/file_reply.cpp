/*
 * Turns an open file into a response that names an offset and a length, without reading the
 * content here. The "Range" text is first weighed against the file's size, giving one of three
 * outcomes, and that outcome then decides the status, the headers and the part of the file to
 * send.
 */
#include "http/file_reply.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/open_file.hpp"

namespace zel::http {
namespace {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// What a "Range" header asks of a body of `size` bytes.
struct RangeAsked {
  // Whole is the default, so each `return {}` in the parser below means that the header is
  // ignored.
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  ByteRange range;
};

std::optional<std::uint64_t> digits(std::string_view text) {
  std::uint64_t value = 0;
  const auto end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be digits: an empty one, a sign, an inner blank or a value past 64 bits
  // gives nothing.
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

RangeAsked range_asked(std::optional<std::string_view> header, std::uint64_t size) {
  using Kind = RangeAsked::Kind;
  if (!header) return {};
  const auto spec = trimmed(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (spec.size() < kUnit.size() || !iequals(spec.substr(0, kUnit.size()), kUnit)) return {};
  const auto range = trimmed(spec.substr(kUnit.size()));
  const auto dash = range.find('-');
  if (dash == std::string_view::npos || range.find(',') != std::string_view::npos) return {};
  const auto first = digits(range.substr(0, dash));
  const auto last = range.substr(dash + 1);
  if (!first) {
    // The last N bytes.
    const auto suffix = digits(last);
    // Text before the dash that is no number, as in "x-5", is malformed and not a suffix.
    if (dash != 0 || !suffix) return {};
    if (*suffix == 0 || size == 0) return {Kind::Unsatisfiable, {}};
    // Of 1000 bytes, "-300" gives 700 to 999; "-5000" is cut to the size and gives 0 to 999.
    return {Kind::Part, {size - std::min(*suffix, size), size - 1}};
  }
  // "500-" has no end: the maximum stands for it until it is cut to the last byte below.
  std::uint64_t end = UINT64_MAX;
  if (!last.empty()) {
    const auto given = digits(last);
    if (!given || *given < *first) return {};
    end = *given;
  }
  // Past this check the size is at least 1, so `size - 1` cannot wrap.
  if (*first >= size) return {Kind::Unsatisfiable, {}};
  return {Kind::Part, {*first, std::min(end, size - 1)}};
}

}  // namespace

Response file_reply(const Request& request, std::string content_type, std::shared_ptr<const OpenFile> file) {
  const auto size = file->size();
  const auto asked = range_asked(request.header("range"), size);
  Response response;
  response.headers.add("accept-ranges", "bytes");
  if (asked.kind == RangeAsked::Kind::Unsatisfiable) {
    response.status = 416;
    response.headers.add("content-range", "bytes */" + std::to_string(size));
    return response;
  }
  response.headers.add("content-type", std::move(content_type));
  if (asked.kind == RangeAsked::Kind::Whole) {
    response.file = FileBody{std::move(file), 0, size};
    return response;
  }
  const auto [first, last] = asked.range;
  response.status = 206;
  response.headers.add("content-range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  // Both ends are inclusive, so 0 to 99 is 100 bytes.
  response.file = FileBody{std::move(file), first, last - first + 1};
  return response;
}

}  // namespace zel::http
