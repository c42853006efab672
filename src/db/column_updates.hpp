#pragma once
// The statements of a partial update: one UPDATE per field given, in the order the caller adds
// them. Tables and columns come from the caller's fixed lists, never from a request.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/database.hpp"

namespace zel::db {

// A member of a partial update that tells absent, null and a value apart (http::Patch), seen
// from here without the request layer.
template <class P>
concept AbsentNullOrValue = requires(const P& field) {
  { field.present } -> std::convertible_to<bool>;
  { field.value.has_value() } -> std::convertible_to<bool>;
};

class ColumnUpdates {
 public:
  // A NULL, a text, an integer (a flag as 0/1) or a real.
  using Value = std::variant<std::monostate, std::string, std::int64_t, double>;

  // Null and absent alike leave the column.
  ColumnUpdates& given(std::string_view column, const std::optional<std::string>& value);
  ColumnUpdates& given(std::string_view column, const std::optional<std::int64_t>& value);
  ColumnUpdates& given(std::string_view column, const std::optional<bool>& value);
  ColumnUpdates& given(std::string_view column, const std::optional<double>& value);
  // Null clears the column; absent leaves it.
  template <AbsentNullOrValue Field>
  ColumnUpdates& given(std::string_view column, const Field& field) {
    if (!field.present) return *this;
    return add(column, field.value ? Value(*field.value) : Value());
  }

  // No field was given: a caller may then skip its transaction.
  bool empty() const { return assignments_.empty(); }

  // Runs "UPDATE table SET column = ? WHERE key_column = ?" for each, in order; the first
  // failure throws db::DbError.
  void run(Database& db, std::string_view table, std::string_view key_column, const std::string& key) const;

 private:
  ColumnUpdates& add(std::string_view column, std::optional<Value> value);

  struct Assignment {
    std::string_view column;
    Value value;
  };
  std::vector<Assignment> assignments_;
};

}  // namespace zel::db
