#pragma once
// A request record as a client sees it, built from its declaration (http/record.hpp): a value
// the reader takes, and where its bounded texts sit in it. The route table keeps one beside
// each route that reads a record, so that a test can send each text past its bound without
// copying a field name or a figure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/record.hpp"

namespace zel::http {

// A text of the record, or a JSON value it keeps whole.
struct BoundedText {
  std::string pointer;  // a JSON pointer into the sample: "/items/0/notes"
  std::string label;    // as the refusal names it
  std::size_t bound = 0;
  bool json_value = false;      // bounded in bytes of its compact text rather than in code points
  bool names_stored = false;    // matched against what is stored: refused only past kMaxStoredNameText
  bool updates_stored = false;  // taken past its bound only as the updated row holds it

  std::size_t refused_past() const { return names_stored ? kMaxStoredNameText : bound; }
};

struct RecordSample {
  enum class Source { Body, Query };
  Source source = Source::Body;
  // Every member given: each text "x", each number 1, each boolean false, each list of one,
  // each record inside in full. A query's members are its top-level keys.
  nlohmann::json value;
  std::vector<BoundedText> texts;  // in the order check_texts meets them
  std::string stored_table;        // the row an update replaces, by the column its id matches
  std::string stored_key;
};

namespace sample_detail {

template <class T>
nlohmann::json sample_of(const BoundedText& text, std::vector<BoundedText>& texts);

template <Described T>
nlohmann::json record_sample(const std::string& pointer, std::vector<BoundedText>& texts) {
  auto out = nlohmann::json::object();
  for_each_member(T::record, [&](const auto& m, std::size_t) {
    using Field = typename std::remove_cvref_t<decltype(m)>::field_type;
    const BoundedText text{.pointer = pointer + "/" + std::string(m.name),
                           .label = std::string(m.label),
                           .bound = m.max_length,
                           .names_stored = m.names_stored,
                           .updates_stored = m.updates_stored};
    out[std::string(m.name)] = sample_of<Field>(text, texts);
  });
  return out;
}

template <class T>
nlohmann::json sample_of(const BoundedText& text, std::vector<BoundedText>& texts) {
  using namespace record_detail;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, nlohmann::json>) {
    texts.push_back(text);
    texts.back().json_value = std::is_same_v<T, nlohmann::json>;
    return "x";
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
    return 1;
  } else if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else if constexpr (is_optional<T>) {
    return sample_of<typename T::value_type>(text, texts);
  } else if constexpr (is_patch<T>) {
    return sample_of<typename decltype(T::value)::value_type>(text, texts);
  } else if constexpr (is_list<T>) {
    auto element = text;
    element.pointer += "/0";
    return nlohmann::json::array({sample_of<typename T::value_type>(element, texts)});
  } else if constexpr (Described<T>) {
    return record_sample<T>(text.pointer, texts);
  } else {
    static_assert(always_false<T>, "no sample for this member type");
  }
}

}  // namespace sample_detail

template <Described T>
RecordSample record_sample(RecordSample::Source source) {
  RecordSample out{.source = source,
                   .value = {},
                   .texts = {},
                   .stored_table = std::string(T::record.stored_table),
                   .stored_key = std::string(T::record.stored_key)};
  out.value = sample_detail::record_sample<T>("", out.texts);
  return out;
}

// What a route keeps of its record: the sample, built only when asked, since the program itself
// never asks.
using RecordDescription = RecordSample (*)();

template <Described T, RecordSample::Source source>
RecordSample describe_record() {
  return record_sample<T>(source);
}

}  // namespace zel::http
