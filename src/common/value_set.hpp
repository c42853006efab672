#pragma once
// Membership of a fixed list of codes, compared byte for byte: no trimming, no case folding.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace zel {

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace zel
