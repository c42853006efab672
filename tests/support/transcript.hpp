#pragma once
// A day's transcript, one line per record, with what varies from run to run replaced: ids and
// secrets by placeholders numbered in order of first appearance, times and dates by one
// placeholder each, hashes and the stand-ins' ports masked. Two runs of the same day then give
// the same lines, and a change of behaviour shows as a changed line.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::test {

class Transcript {
 public:
  // Every later occurrence of `raw` reads `<label N>`, N counted per label.
  void name_value(const std::string& raw, const std::string& label);
  // Every later occurrence of `raw` reads `replacement`.
  void mask(const std::string& raw, const std::string& replacement);
  // Names the texts found under the keys that hold secrets or random codes, anywhere in `value`.
  void name_secrets(const nlohmann::json& value);

  // `text` normalised, as one line.
  void add(std::string_view kind, const std::string& text);
  // As add, each of `texts`, the normalised lines sorted.
  void add_sorted(std::string_view kind, const std::vector<std::string>& texts);

  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const;

 private:
  std::string normalise(const std::string& text);
  std::string placeholder(const std::string& raw, const std::string& label);

  std::vector<std::string> lines_;
  std::map<std::string, std::string> names_;  // raw value -> placeholder
  std::vector<std::string> named_;            // raw values given by name_value, longest first
  std::map<std::string, int> label_counts_;
};

}  // namespace zel::test
