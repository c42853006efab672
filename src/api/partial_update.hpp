#pragma once
// The statements of a partial update: one UPDATE per field given, in the order the caller adds
// them. Tables and columns come from the caller's fixed lists, never from a request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/database.hpp"
#include "http/record.hpp"

namespace zel::api {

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
  ColumnUpdates& given(std::string_view column, const http::Patch<std::string>& value);
  ColumnUpdates& given(std::string_view column, const http::Patch<std::int64_t>& value);
  ColumnUpdates& given(std::string_view column, const http::Patch<double>& value);

  // Runs "UPDATE table SET column = ? WHERE key_column = ?" for each, in order; the first
  // failure throws db::DbError.
  void run(db::Database& db, std::string_view table, std::string_view key_column, const std::string& key) const;

 private:
  ColumnUpdates& add(std::string_view column, std::optional<Value> value);

  struct Assignment {
    std::string_view column;
    Value value;
  };
  std::vector<Assignment> assignments_;
};

}  // namespace zel::api
