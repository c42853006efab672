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
  // A NULL, a text or an integer (a flag as 0/1).
  using Value = std::variant<std::monostate, std::string, std::int64_t>;

  // Null and absent alike leave the column.
  ColumnUpdates& given(std::string_view column, const std::optional<std::string>& value);
  ColumnUpdates& given(std::string_view column, const std::optional<std::int64_t>& value);
  ColumnUpdates& given(std::string_view column, const std::optional<bool>& value);
  // Null clears the column; absent leaves it.
  ColumnUpdates& given(std::string_view column, const http::Patch<std::string>& value);
  ColumnUpdates& given(std::string_view column, const http::Patch<std::int64_t>& value);

  // Runs "UPDATE table SET column = ? WHERE id = ?" for each, in order; the first failure
  // throws db::DbError.
  void run(db::Database& db, std::string_view table, const std::string& id) const;

 private:
  struct Assignment {
    std::string_view column;
    Value value;
  };
  std::vector<Assignment> assignments_;
};

}  // namespace zel::api
