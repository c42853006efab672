#pragma once
// The words of the SQL lists that statements are composed with, to compare them with the
// statuses their owner declares.

#include <cstddef>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::test {

// The quoted words of an SQL list, in their order.
inline std::vector<std::string> words_of(const std::string& list) {
  static const std::regex word("'([^']*)'");
  std::vector<std::string> words;
  for (std::sregex_iterator it(list.begin(), list.end(), word), end; it != end; ++it) words.push_back((*it)[1]);
  return words;
}

// The statuses marked 'x' in `marks`, one mark per status in their declared order.
inline std::vector<std::string> marked(std::span<const std::string_view> statuses, std::string_view marks) {
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < statuses.size() && i < marks.size(); ++i) {
    if (marks[i] == 'x') chosen.emplace_back(statuses[i]);
  }
  return chosen;
}

}  // namespace zel::test
