#pragma once
// Request records, declared once. A record type lists its members in a static `record`:
//
//   struct LineDto {
//     std::string menu_item_id;
//     std::int64_t quantity = 0;
//     std::vector<OptionDto> options;
//     static constexpr auto record = http::record("LineDto",
//         http::member("menu_item_id", &LineDto::menu_item_id),
//         http::member("quantity", &LineDto::quantity),
//         http::member("options", &LineDto::options).or_default());
//   };
//
// The field's type gives its kind: std::string (text), std::int64_t (integer), double (float),
// bool, std::vector<X> (list), another declared record, nlohmann::json (any JSON value),
// std::optional<X> (absent or null: none) and Patch<X> (absent, null and a value told apart).
// A member is required unless its kind allows absence or it has a default; only members with a
// default may be left off the end of the array form (members by position). The object form,
// the array form, the query form and every refusal follow from this one list.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/text_bounds.hpp"

namespace zel::http {

// A member of a partial update: absent (`present` false), null (present without a value) or
// a value.
template <class T>
struct Patch {
  bool present = false;
  std::optional<T> value;
};

namespace record_detail {

template <class T>
inline constexpr bool always_false = false;

struct NoDefault {};
struct EmptyDefault {};  // the field type's empty value: none, an empty list, ""

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_patch = false;
template <class T>
inline constexpr bool is_patch<Patch<T>> = true;

template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

// One text, given or not: what a column of a stored row holds.
template <class T>
inline constexpr bool is_single_text =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> ||
    std::is_same_v<T, Patch<std::string>>;

}  // namespace record_detail

template <class Field, class Owner, class Default = record_detail::NoDefault>
struct Member {
  using field_type = Field;

  std::string_view name;  // the JSON name, compared byte for byte
  Field Owner::*field;
  Default fallback{};
  // The most a text holds, in code points (each text of a list), or a JSON value, in bytes of
  // its compact form; 0 when none is declared. The route checks it once it knows its caller.
  std::size_t max_length = 0;
  std::string_view label{};  // the name its refusal gives, when not the JSON name
  // A text matched against what is stored (common/text_bounds.hpp): the route lets it reach
  // kMaxStoredNameText; `max_length` holds it where it names nothing and is stored as new.
  bool names_stored = false;
  // A text that replaces the column of its name in the row the record updates (`updating`): the
  // update screens post back the whole record they read, and a build before the bounds may have
  // stored it longer. Equal to the stored value it is taken up to kMaxStoredNameText; any other
  // value keeps `max_length` (api::check_texts with the row).
  bool updates_stored = false;

  // Absent from an object, or left off the end of an array: the field takes `value`, or its
  // empty value. An explicit null is still refused unless the kind takes null.
  template <class V>
  constexpr Member<Field, Owner, V> or_default(V value) const {
    return {name, field, value, max_length, label, names_stored, updates_stored};
  }
  constexpr Member<Field, Owner, record_detail::EmptyDefault> or_default() const {
    return {name, field, {}, max_length, label, names_stored, updates_stored};
  }

  constexpr Member at_most(std::size_t max, std::string_view refusal_label = {}) const {
    auto copy = *this;
    copy.max_length = max;
    copy.label = refusal_label.empty() ? name : refusal_label;
    return copy;
  }

  constexpr Member naming_stored() const {
    auto copy = *this;
    copy.names_stored = true;
    return copy;
  }

  constexpr Member updating_stored() const {
    static_assert(record_detail::is_single_text<Field>, "only a text replaces a stored column");
    auto copy = *this;
    copy.updates_stored = true;
    return copy;
  }

  // The length past which the route refuses the text before anything else.
  constexpr std::size_t checked_length() const { return names_stored ? kMaxStoredNameText : max_length; }

  // Sets the default when the member has one.
  template <class Target>
  bool take_default(Target& out) const {
    if constexpr (std::is_same_v<Default, record_detail::NoDefault>) {
      return false;
    } else if constexpr (std::is_same_v<Default, record_detail::EmptyDefault>) {
      out.*field = Field{};
    } else {
      out.*field = Field(fallback);
    }
    return true;
  }

  // An object without the member: its default, or none where the kind allows absence; false
  // when the member is required.
  template <class Target>
  bool settle_absent(Target& out) const {
    return take_default(out) || record_detail::is_optional<Field> || record_detail::is_patch<Field>;
  }
};

template <class Field, class Owner>
constexpr Member<Field, Owner> member(std::string_view name, Field Owner::*field) {
  return {name, field};
}

// A query key given twice: refused as a duplicate field, or its last value taken.
enum class RepeatedKey { Refused, LastWins };

template <class... Members>
struct Record {
  std::string_view name;  // as refusals name it: "struct LoginDto"
  std::tuple<Members...> members;
  RepeatedKey repeated_query_key = RepeatedKey::Refused;
  // The stored row an update replaces, by its table and the column the route's id is matched
  // with: where the members marked `updating_stored` find the values they are compared with.
  std::string_view stored_table{};
  std::string_view stored_key{};

  static constexpr std::size_t size = sizeof...(Members);

  constexpr Record last_query_value_wins() const {
    auto copy = *this;
    copy.repeated_query_key = RepeatedKey::LastWins;
    return copy;
  }

  constexpr Record updating(std::string_view table, std::string_view key = "id") const {
    auto copy = *this;
    copy.stored_table = table;
    copy.stored_key = key;
    return copy;
  }
};

template <class... Members>
constexpr Record<Members...> record(std::string_view name, Members... members) {
  return {name, {members...}};
}

// Calls fn(member, index) for each member in declaration order.
template <class... Members, class Fn>
constexpr void for_each_member(const Record<Members...>& declaration, Fn&& fn) {
  std::apply(
      [&](const auto&... m) {
        std::size_t i = 0;
        (fn(m, i++), ...);
      },
      declaration.members);
}

// Calls fn(member, index) for the member of that JSON name; false when there is none.
template <class... Members, class Fn>
constexpr bool visit_member(const Record<Members...>& declaration, std::string_view name, Fn&& fn) {
  return std::apply(
      [&](const auto&... m) {
        std::size_t i = 0;
        return ((m.name == name ? (fn(m, i), true) : (++i, false)) || ...);
      },
      declaration.members);
}

// Checked when a record is read: a second member of the same name could never be reached.
template <class... Members>
constexpr bool has_distinct_names(const Record<Members...>& declaration) {
  bool distinct = true;
  for_each_member(declaration, [&](const auto& a, std::size_t i) {
    for_each_member(declaration,
                    [&](const auto& b, std::size_t j) { distinct = distinct && (i == j || a.name != b.name); });
  });
  return distinct;
}

template <class T>
concept Described = requires {
  T::record.members;
};

}  // namespace zel::http
