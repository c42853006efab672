#pragma once
// Stored records, declared once. A record type lists its fields in a static `fields`, beside its
// members, in the order of its replies:
//
//   struct Payment {
//     std::string id;
//     double amount = 0;
//     std::optional<std::string> voided_at;
//     std::string idempotency_key;
//     static constexpr auto fields = db::fields(
//         db::field("id", &Payment::id),
//         db::field("total", &Payment::amount).key("amount"),  // column "total", key "amount"
//         db::field("voided_at", &Payment::voided_at),
//         db::field("idempotency_key", &Payment::idempotency_key).not_in_reply());
//   };
//
// From that one list come:
//   db::from_row<T>(row)              the record, each column read by name in list order (a
//                                     decoder for db::query_all and the like as it stands);
//   db::write_json(out, record)       the reply form: an object, keys in list order;
//   db::write_fields(out, record)     the same keys into an object the caller has opened;
//   db::write_row_fields<T>(out, row) the reply form straight from a row, text in place, for
//                                     hot reads that keep no record;
//   db::to_value<J>(record)           the value form (J is nlohmann::ordered_json by default,
//                                     nlohmann::json for keys sorted), a missing value as null.
// A field's JSON key is its column's name unless `.key(...)` says otherwise; `.not_in_reply()`
// reads a column the replies leave out. `.not_in_row()` is a member that no column holds, set
// after the read: from_row leaves it as initialised, and write_row_fields refuses the record.
// `.as_integer()` writes a bool member as 0/1, as its column stores it, in the reply and value
// forms. A record made of another one's fields plus its own starts its list with
// `db::base<Other>()`; it derives from Other, whose members it reaches through Other's member
// pointers. `db::nested("key", &T::member)` is a member that is a declared record of its own,
// read from the same row, its reply form an object under the key. `db::derived("key", &T::fn)` is
// a reply value that no column holds, computed by a const member function of the record (so
// write_row_fields, which has no record, refuses it). A field's type is one the row reads
// (std::string, std::int64_t, double, bool, or std::optional of the first three).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/statement.hpp"

namespace zel::db {

template <class Owner, class T>
struct Field {
  ColumnName column;
  JsonKey json_key;
  T Owner::*member;
  bool in_reply = true;
  bool in_row = true;
  bool integer_in_reply = false;  // a bool as 0/1

  using Type = T;

  constexpr Field key(JsonKey name) const {
    auto copy = *this;
    copy.json_key = name;
    return copy;
  }
  constexpr Field not_in_reply() const {
    auto copy = *this;
    copy.in_reply = false;
    return copy;
  }
  constexpr Field not_in_row() const {
    auto copy = *this;
    copy.in_row = false;
    return copy;
  }
  constexpr Field as_integer() const {
    static_assert(std::is_same_v<T, bool>, "a bool written as 0/1");
    auto copy = *this;
    copy.integer_in_reply = true;
    return copy;
  }
};

// consteval: the name is checked as a column name and as a key that needs no escaping.
template <std::size_t N, class Owner, class T>
consteval Field<Owner, T> field(const char (&name)[N], T Owner::*member) {
  return {name, name, member};
}

// A declared record read from the same row, written as an object under its key.
template <class Owner, class T>
struct Nested {
  JsonKey json_key;
  T Owner::*member;

  using Type = T;
};

template <std::size_t N, class Owner, class T>
consteval Nested<Owner, T> nested(const char (&key)[N], T Owner::*member) {
  return {key, member};
}

template <class Owner, class R>
struct Derived {
  JsonKey json_key;
  R (Owner::*compute)() const;
};

template <std::size_t N, class Owner, class R>
consteval Derived<Owner, R> derived(const char (&key)[N], R (Owner::*compute)() const) {
  return {key, compute};
}

template <class... Fs>
struct Fields {
  std::tuple<Fs...> list;
};

namespace record_detail {

template <class F>
struct Spliced {
  using type = std::tuple<F>;
  static constexpr std::tuple<F> of(const F& f) { return {f}; }
};

template <class T>
struct Base {};

template <class T>
struct Spliced<Base<T>> {
  static constexpr auto of(Base<T>) { return T::fields.list; }
};

// The same value read in place from the row: text as a view.
template <class T>
struct InPlace {
  using type = T;
};
template <>
struct InPlace<std::string> {
  using type = std::string_view;
};
template <>
struct InPlace<std::optional<std::string>> {
  using type = std::optional<std::string_view>;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Calls fn with the value as the reply and value forms carry it.
template <class F, class V, class Fn>
void as_replied(const F& f, const V& value, Fn&& fn) {
  if constexpr (std::is_same_v<V, bool>) {
    if (f.integer_in_reply) return fn(static_cast<std::int64_t>(value));
  }
  fn(value);
}

template <class F>
inline constexpr bool is_nested = false;
template <class Owner, class T>
inline constexpr bool is_nested<Nested<Owner, T>> = true;

template <class F>
inline constexpr bool is_derived = false;
template <class Owner, class R>
inline constexpr bool is_derived<Derived<Owner, R>> = true;

template <class T>
constexpr bool every_field_in_row();

template <class F>
constexpr bool in_row(const F& f) {
  if constexpr (is_derived<F>) {
    return false;
  } else if constexpr (is_nested<F>) {
    return every_field_in_row<typename F::Type>();
  } else {
    return f.in_row;
  }
}

template <class T>
constexpr bool every_field_in_row() {
  return std::apply([](const auto&... f) { return (in_row(f) && ...); }, T::fields.list);
}

}  // namespace record_detail

// A record with its fields declared.
template <class T>
concept Declared = requires {
  T::fields.list;
};

// The fields of T, spliced in at that place of a derived record's list.
template <class T>
constexpr record_detail::Base<T> base() {
  return {};
}

template <class... Parts>
constexpr auto fields(Parts... parts) {
  auto list = std::tuple_cat(record_detail::Spliced<Parts>::of(parts)...);
  return std::apply([](auto... fs) { return Fields<decltype(fs)...>{{fs...}}; }, list);
}

// Calls fn(field) for each field of T in list order.
template <class T, class Fn>
void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, T::fields.list);
}

template <class T>
T from_row(const Row& row) {
  T record;
  for_each_field<T>([&](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (record_detail::is_derived<F>) {
      return;
    } else if constexpr (record_detail::is_nested<F>) {
      record.*f.member = db::from_row<typename F::Type>(row);
    } else if (f.in_row) {
      record.*f.member = row.get<typename F::Type>(f.column);
    }
  });
  return record;
}

template <class T>
void write_fields(JsonWriter& out, const T& record) {
  for_each_field<T>([&](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (record_detail::is_derived<F>) {
      out.field(f.json_key, (record.*f.compute)());
    } else if constexpr (record_detail::is_nested<F>) {
      out.key(f.json_key).begin_object();
      db::write_fields(out, record.*f.member);
      out.end_object();
    } else if (f.in_reply) {
      record_detail::as_replied(f, record.*f.member, [&](const auto& v) { out.field(f.json_key, v); });
    }
  });
}

template <class T>
void write_json(JsonWriter& out, const T& record) {
  out.begin_object();
  write_fields(out, record);
  out.end_object();
}

// Reads the row's columns in list order, the ones left out of the reply included, so that the
// statement's columns are found as a decoding of the same row finds them.
template <class T>
void write_row_fields(JsonWriter& out, const Row& row) {
  static_assert(record_detail::every_field_in_row<T>(), "a member set after the read or derived is not in the row");
  for_each_field<T>([&](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (record_detail::is_nested<F>) {
      out.key(f.json_key).begin_object();
      db::write_row_fields<typename F::Type>(out, row);
      out.end_object();
    } else {
      const auto value = row.get<typename record_detail::InPlace<typename F::Type>::type>(f.column);
      if (f.in_reply) record_detail::as_replied(f, value, [&](const auto& v) { out.field(f.json_key, v); });
    }
  });
}

template <class J = nlohmann::ordered_json, class T>
J to_value(const T& record) {
  auto value = J::object();
  const auto set = [&](JsonKey key, const auto& member) {
    if constexpr (record_detail::is_optional<std::decay_t<decltype(member)>>) {
      value[key.text()] = member ? J(*member) : J();
    } else {
      value[key.text()] = member;
    }
  };
  for_each_field<T>([&](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    if constexpr (record_detail::is_derived<F>) {
      set(f.json_key, (record.*f.compute)());
    } else if constexpr (record_detail::is_nested<F>) {
      value[f.json_key.text()] = db::to_value<J>(record.*f.member);
    } else if (f.in_reply) {
      record_detail::as_replied(f, record.*f.member, [&](const auto& member) { set(f.json_key, member); });
    }
  });
  return value;
}

}  // namespace zel::db
