#pragma once
// Reading declared records (http/record.hpp) from JSON while it is parsed. An object's members
// are taken in the text's order and a member met twice is refused at its key; an array gives
// the members by position. The first fault ends the reading with a JsonError whose data
// faults name their place: items[0].options[1].price_delta.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "http/json_cursor.hpp"
#include "http/record.hpp"

namespace zel::http {

// Values of the member kinds at the current place of a JSON text.
class RecordReader {
 public:
  explicit RecordReader(JsonCursor& cursor) : cursor_(cursor) {}

  JsonCursor& cursor() { return cursor_; }

  std::string text();
  std::int64_t integer();
  double floating();
  bool boolean();
  nlohmann::json any() { return cursor_.value(); }
  // Takes a null when one comes next.
  bool take_null();
  void begin_list();
  // Opens the record in the form that comes: true for an object, false for an array.
  bool begin_record(std::string_view name);

  void enter(std::string_view member) { place_.push_back({member, 0}); }
  void enter(std::size_t index) { place_.push_back({{}, index}); }
  void leave() { place_.pop_back(); }

  // A data fault at the current place.
  [[noreturn]] void fail(std::string_view message) const;

 private:
  struct Segment {
    std::string_view member;  // empty for a list position
    std::size_t index;
  };

  [[noreturn]] void invalid_type(std::string_view wanted);
  std::string found();

  JsonCursor& cursor_;
  std::vector<Segment> place_;
};

template <class T>
void read_value(RecordReader& r, T& out);

namespace record_detail {

template <class T, class... M>
void read_object(RecordReader& r, T& out, const Record<M...>& declaration) {
  std::array<bool, sizeof...(M)> seen{};
  auto& cursor = r.cursor();
  for (bool first = true; cursor.more_members(first); first = false) {
    const auto key = cursor.key();
    const bool known = visit_member(declaration, key, [&](const auto& m, std::size_t i) {
      if (seen[i]) r.fail(fmt::format("duplicate field `{}`", m.name));
      seen[i] = true;
      r.enter(m.name);
      read_value(r, out.*m.field);
      r.leave();
    });
    if (!known) cursor.skip();
  }
  for_each_member(declaration, [&](const auto& m, std::size_t i) {
    if (!seen[i] && !m.settle_absent(out)) r.fail(fmt::format("missing field `{}`", m.name));
  });
}

// When the array ends early, the members left take their defaults; the first without one is
// refused.
template <class T, class... M>
void read_array(RecordReader& r, T& out, const Record<M...>& declaration) {
  constexpr auto size = sizeof...(M);
  auto& cursor = r.cursor();
  std::size_t count = 0;
  bool ended = false;
  for_each_member(declaration, [&](const auto& m, std::size_t) {
    if (!ended && cursor.more_elements(count == 0)) {
      r.enter(count);
      read_value(r, out.*m.field);
      r.leave();
      ++count;
      return;
    }
    ended = true;
    if (!m.take_default(out)) {
      r.fail(fmt::format("invalid length {}, expected struct {} with {} element{}", count, declaration.name, size,
                         size == 1 ? "" : "s"));
    }
  });
  if (!ended && cursor.more_elements(count == 0)) cursor.fail_syntax("expected `]`");
}

}  // namespace record_detail

template <class T>
void read_value(RecordReader& r, T& out) {
  using namespace record_detail;
  if constexpr (std::is_same_v<T, std::string>) {
    out = r.text();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = r.integer();
  } else if constexpr (std::is_same_v<T, double>) {
    out = r.floating();
  } else if constexpr (std::is_same_v<T, bool>) {
    out = r.boolean();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = r.any();
  } else if constexpr (is_optional<T>) {
    if (r.take_null()) {
      out.reset();
    } else {
      read_value(r, out.emplace());
    }
  } else if constexpr (is_patch<T>) {
    out.present = true;
    if (r.take_null()) {
      out.value.reset();
    } else {
      read_value(r, out.value.emplace());
    }
  } else if constexpr (is_list<T>) {
    r.begin_list();
    for (std::size_t i = 0; r.cursor().more_elements(i == 0); ++i) {
      typename T::value_type element{};
      r.enter(i);
      read_value(r, element);
      r.leave();
      out.push_back(std::move(element));
    }
  } else if constexpr (Described<T>) {
    static_assert(has_distinct_names(T::record), "two members of the record share a JSON name");
    if (r.begin_record(T::record.name)) {
      read_object(r, out, T::record);
    } else {
      read_array(r, out, T::record);
    }
  } else {
    static_assert(always_false<T>, "no JSON reading for this member type");
  }
}

}  // namespace zel::http
