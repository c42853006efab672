/*
 * Gathers the fields a partial update gives as column assignments, in call order, and run then
 * issues one UPDATE for each. A run with nothing gathered touches no row.
 */
#include "api/partial_update.hpp"

#include <fmt/format.h>

#include "db/statement.hpp"

namespace zel::api {

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<std::string>& value) {
  if (value) assignments_.push_back({column, *value});
  return *this;
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<std::int64_t>& value) {
  if (value) assignments_.push_back({column, *value});
  return *this;
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const std::optional<bool>& value) {
  // Value has no flag alternative, so the explicit int64 stores true as 1 and false as 0.
  if (value) assignments_.push_back({column, std::int64_t{*value ? 1 : 0}});
  return *this;
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const http::Patch<std::string>& value) {
  // Present without a value adds an empty Value, which run writes as NULL; an absent field adds
  // nothing.
  if (value.present) assignments_.push_back({column, value.value ? Value(*value.value) : Value()});
  return *this;
}

ColumnUpdates& ColumnUpdates::given(std::string_view column, const http::Patch<std::int64_t>& value) {
  if (value.present) assignments_.push_back({column, value.value ? Value(*value.value) : Value()});
  return *this;
}

void ColumnUpdates::run(db::Database& db, std::string_view table, const std::string& id) const {
  for (const auto& [column, value] : assignments_) {
    // Only the table and column names enter the text, since SQL cannot bind names.
    const auto sql = fmt::format("UPDATE {} SET {} = ? WHERE id = ?", table, column);
    std::visit(
        [&](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
            db::exec(db, sql.c_str(), std::nullopt, id);
          } else {
            db::exec(db, sql.c_str(), v, id);
          }
        },
        value);
  }
}

}  // namespace zel::api
