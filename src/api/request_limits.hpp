#pragma once
// Bounds of the free texts and numbers of a request, refused with 400 and a French message
// that names the field. Texts are counted in code points; their figures are in
// common/text_bounds.hpp, where the engines' request records read them too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/rate_limit.hpp"
#include "common/text_bounds.hpp"
#include "http/record.hpp"

namespace zel::db {
class Pool;
}

namespace zel::api {

// Hours of a daily window are stored as sent, outside 0-23 included, within this magnitude.
inline constexpr std::int64_t kMaxStoredHour = 99;

// 400 "texte trop long : NAME (MAX caracteres au plus)".
void check_length(std::string_view name, std::string_view text, std::size_t max);

inline void check_length(std::string_view name, const std::string& text, std::size_t max) {
  check_length(name, std::string_view(text), max);
}

inline void check_length(std::string_view name, const std::optional<std::string>& text, std::size_t max) {
  if (text) check_length(name, *text, max);
}

inline void check_length(std::string_view name, const http::Patch<std::string>& text, std::size_t max) {
  check_length(name, text.value, max);
}

// 400 "NAME est trop volumineux (MAX octets au plus)" for a JSON value kept whole, counted in
// the bytes of its compact text (json_text).
void check_size(std::string_view name, const nlohmann::json& value, std::size_t max);

namespace limits_detail {

// A kind whose values are texts: a text, a JSON value, or none, a patch or a list of them.
template <class T>
inline constexpr bool is_text = std::is_same_v<T, std::string> || std::is_same_v<T, nlohmann::json>;
template <class T>
inline constexpr bool is_text<std::optional<T>> = is_text<T>;
template <class T>
inline constexpr bool is_text<http::Patch<T>> = is_text<T>;
template <class T>
inline constexpr bool is_text<std::vector<T>> = is_text<T>;

template <class... M>
constexpr bool texts_bounded(const http::Record<M...>& declaration) {
  bool bounded = true;
  http::for_each_member(declaration, [&](const auto& m, std::size_t) {
    using Field = typename std::remove_cvref_t<decltype(m)>::field_type;
    if (is_text<Field> && m.max_length == 0) bounded = false;
  });
  return bounded;
}

template <class... M>
constexpr bool updates_stored(const http::Record<M...>& declaration) {
  bool updates = false;
  http::for_each_member(declaration, [&](const auto& m, std::size_t) { updates = updates || m.updates_stored; });
  return updates;
}

inline const std::string* single_text(const std::string& value) { return &value; }
inline const std::string* single_text(const std::optional<std::string>& value) { return value ? &*value : nullptr; }
inline const std::string* single_text(const http::Patch<std::string>& value) {
  return value.value ? &*value.value : nullptr;
}

}  // namespace limits_detail

// The row an update replaces, as its record declares it (`updating`), for the route's id.
struct StoredRow {
  db::Pool& pool;
  std::string_view table;
  std::string_view key;
  std::string_view id;
};

// A text that replaces the column `column` of the stored row: refused past kMaxStoredNameText,
// and past `max` unless the row holds it byte for byte. The row is read only for a text past
// `max`, on a pooled connection before the route's write: at worst a change committed between
// the two puts back a text a build before the bounds stored, never a new one past its bound.
void check_updated_text(std::string_view label, std::string_view column, const std::string& text, std::size_t max,
                        const StoredRow& stored);

template <http::Described T>
void check_texts(const T& record);

// The texts of one member's value against its declared bound; records inside are checked by
// their own declarations.
template <class T>
void check_member_texts(std::string_view name, const T& value, std::size_t max) {
  if constexpr (std::is_same_v<T, std::string>) {
    check_length(name, value, max);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    check_size(name, value, max);
  } else if constexpr (http::record_detail::is_optional<T>) {
    if (value) check_member_texts(name, *value, max);
  } else if constexpr (http::record_detail::is_patch<T>) {
    if (value.value) check_member_texts(name, *value.value, max);
  } else if constexpr (http::record_detail::is_list<T>) {
    for (const auto& element : value) check_member_texts(name, element, max);
  } else if constexpr (http::Described<T>) {
    check_texts(value);
  }
}

// Every text of a request record within the bound its declaration gives (`at_most`), or the cap of
// a text that names something stored (`naming_stored`), in the order of the declaration: the
// first too long is refused by check_length or check_size. A route calls it once its caller is
// known, so that a caller without rights learns nothing.
template <http::Described T>
void check_texts(const T& record) {
  static_assert(limits_detail::texts_bounded(T::record), "a text member of the record declares no bound (at_most)");
  static_assert(!limits_detail::updates_stored(T::record),
                "an update's texts are checked against its stored row: check_texts(record, pool, id)");
  http::for_each_member(
      T::record, [&](const auto& m, std::size_t) { check_member_texts(m.label, record.*m.field, m.checked_length()); });
}

// The same for a record that updates the stored row of `id`: a text marked `updating_stored` and
// sent back as the row holds it is not refused for its length (check_updated_text).
template <http::Described T>
void check_texts(const T& record, db::Pool& pool, std::string_view id) {
  static_assert(limits_detail::texts_bounded(T::record), "a text member of the record declares no bound (at_most)");
  static_assert(!T::record.stored_table.empty(), "the record names the row it updates (updating)");
  const StoredRow stored{.pool = pool, .table = T::record.stored_table, .key = T::record.stored_key, .id = id};
  http::for_each_member(T::record, [&](const auto& m, std::size_t) {
    using Field = typename std::remove_cvref_t<decltype(m)>::field_type;
    if constexpr (http::record_detail::is_single_text<Field>) {
      if (m.updates_stored) {
        if (const auto* text = limits_detail::single_text(record.*m.field)) {
          check_updated_text(m.label, m.name, *text, m.max_length, stored);
        }
        return;
      }
    }
    check_member_texts(m.label, record.*m.field, m.checked_length());
  });
}

// 400 "valeur hors limites : NAME (entre MIN et MAX)".
void check_range(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max);

inline void check_range(std::string_view name, const std::optional<std::int64_t>& value, std::int64_t min,
                        std::int64_t max) {
  if (value) check_range(name, *value, min, max);
}

inline void check_range(std::string_view name, const http::Patch<std::int64_t>& value, std::int64_t min,
                        std::int64_t max) {
  check_range(name, value.value, min, max);
}

// The same for a real number; NaN is outside every range.
void check_range(std::string_view name, double value, double min, double max);

inline void check_range(std::string_view name, const std::optional<double>& value, double min, double max) {
  if (value) check_range(name, *value, min, max);
}

inline void check_range(std::string_view name, const http::Patch<double>& value, double min, double max) {
  check_range(name, value.value, min, max);
}

// 429 kTooManyTries when `limit` admits no further event of `key` at `now`; otherwise the event
// is counted.
void check_rate(RateLimit& limit, std::string_view key, Instant now);

}  // namespace zel::api
