#pragma once
// Reading declared records (http/record.hpp) from a query string: the members whose kind one
// text can carry, taken in the query's order. A fault is a 400 "Failed to deserialize query
// string: ...".

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "http/record.hpp"

namespace zel::http {

inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

// The pairs in their order, form-decoded; every query string reads.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query);

[[noreturn]] void refuse_query(std::string_view message);

namespace query_detail {

std::int64_t integer(std::string_view name, const std::string& text);
double floating(std::string_view name, const std::string& text);
bool boolean(std::string_view name, const std::string& text);

template <class T>
void read_text(std::string_view name, const std::string& text, T& out) {
  using namespace record_detail;
  if constexpr (std::is_same_v<T, std::string>) {
    out = text;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = integer(name, text);
  } else if constexpr (std::is_same_v<T, double>) {
    out = floating(name, text);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = boolean(name, text);
  } else if constexpr (is_optional<T>) {
    read_text(name, text, out.emplace());
  } else if constexpr (is_patch<T>) {
    out.present = true;
    read_text(name, text, out.value.emplace());
  } else {
    static_assert(always_false<T>, "a query string carries texts, numbers and booleans only");
  }
}

}  // namespace query_detail

template <Described T>
T read_query_string(std::string_view query) {
  constexpr auto& declaration = T::record;
  auto pairs = parse_query_pairs(query);
  // Read backwards, the last value of a repeated key is the one met first.
  const bool last_wins = declaration.repeated_query_key == RepeatedKey::LastWins;
  if (last_wins) std::reverse(pairs.begin(), pairs.end());
  T out{};
  std::array<bool, declaration.size> seen{};
  for (const auto& [key, value] : pairs) {
    visit_member(declaration, key, [&](const auto& m, std::size_t i) {
      if (seen[i] && last_wins) return;
      if (seen[i]) refuse_query(fmt::format("duplicate field `{}`", m.name));
      seen[i] = true;
      query_detail::read_text(m.name, value, out.*m.field);
    });
  }
  for_each_member(declaration, [&](const auto& m, std::size_t i) {
    if (!seen[i] && !m.settle_absent(out)) refuse_query(fmt::format("missing field `{}`", m.name));
  });
  return out;
}

}  // namespace zel::http
