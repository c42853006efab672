/*
 * Collects the fields of a partial update, then writes them one statement each. An absent field is
 * dropped as it is added, so `run` on an empty list touches nothing.
 */
#include "db/column_updates.hpp"

#include <utility>

#include <fmt/format.h>

#include "db/statement.hpp"

namespace zel::db {
namespace {

using Value = ColumnUpdates::Value;

template <class T>
std::optional<Value> value_of(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return Value(*value);
}

// Chosen over the template for flags, which are stored as integers: true becomes 1.
std::optional<Value> value_of(const std::optional<bool>& flag) {
  if (!flag) return std::nullopt;
  return Value(std::int64_t{*flag ? 1 : 0});
}

}  // namespace

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<std::string>& value) {
  return add(column, value_of(value));
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<std::int64_t>& value) {
  return add(column, value_of(value));
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<bool>& value) {
  return add(column, value_of(value));
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<double>& value) {
  return add(column, value_of(value));
}

ColumnUpdates& ColumnUpdates::add(std::string_view column, std::optional<Value> value) {
  // An engaged value holding `monostate` is kept and clears the column; the column's characters
  // must stay alive until `run`.
  if (value) assignments_.push_back({column, std::move(*value)});
  return *this;
}

void ColumnUpdates::run(Database& db, std::string_view table, std::string_view key_column,
                        const std::string& key) const {
  // One statement per column: without a transaction around the call, a failure at the third leaves
  // the first two applied.
  for (const auto& [column, value] : assignments_) {
    const auto sql = fmt::format("UPDATE {} SET {} = ? WHERE {} = ?", table, column, key_column);
    std::visit(
        [&](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
            exec(db, sql.c_str(), std::nullopt, key);
          } else {
            exec(db, sql.c_str(), v, key);
          }
        },
        value);
  }
}

}  // namespace zel::db
