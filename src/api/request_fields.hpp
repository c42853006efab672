#pragma once
// The fields of a request record at the edge: a text's limit, and the one statement per
// column of a partial update.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "http/record.hpp"

namespace zel::api {

// 400 "<field>: texte trop long (<max> caracteres au plus)" past `max` code points.
inline void check_text(std::string_view field, const std::string& text, std::size_t max) {
  if (code_point_count(text) > max) {
    throw ApiError::bad_request(fmt::format("{}: texte trop long ({} caracteres au plus)", field, max));
  }
}
inline void check_text(std::string_view field, const std::optional<std::string>& text, std::size_t max) {
  if (text) check_text(field, *text, max);
}

// `sql` sets one column from its first parameter for the row its second names: run when the
// field was given (null counting as absent for an optional, as clearing for a Patch).
template <class T>
void set_column(db::Database& db, const char* sql, const std::optional<T>& value, const std::string& key) {
  if (value) db::exec(db, sql, *value, key);
}
template <class T>
void set_column(db::Database& db, const char* sql, const http::Patch<T>& field, const std::string& key) {
  if (field.present) db::exec(db, sql, field.value, key);
}

}  // namespace zel::api
