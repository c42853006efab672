#include "db/statement.hpp"

#include <fmt/format.h>

namespace zel::db {

const SQLite::Column& Row::column(const char* name) const {
  const auto* found = columns_.find(stmt_, reads_++, name);
  if (found == nullptr) throw DbError(fmt::format("no column found for name: {}", name));
  return *found;
}

bool Row::is_null(const char* name) const { return column(name).isNull(); }

namespace {

[[noreturn]] void mismatch(const char* name, const char* wanted) {
  throw DbError(fmt::format("error occurred while decoding column \"{}\": expected {}", name, wanted));
}

template <class T>
T decoded(const SQLite::Column& c, const char* name);

template <>
std::string decoded<std::string>(const SQLite::Column& c, const char* name) {
  if (!c.isText()) mismatch(name, "TEXT");
  return c.getString();
}

template <>
std::string_view decoded<std::string_view>(const SQLite::Column& c, const char* name) {
  if (!c.isText()) mismatch(name, "TEXT");
  const char* text = c.getText();  // before the size, as SQLite asks
  return {text, static_cast<std::size_t>(c.getBytes())};
}

template <>
std::int64_t decoded<std::int64_t>(const SQLite::Column& c, const char* name) {
  if (!c.isInteger()) mismatch(name, "INTEGER");
  return c.getInt64();
}

template <>
double decoded<double>(const SQLite::Column& c, const char* name) {
  if (!c.isFloat() && !c.isInteger()) mismatch(name, "REAL");
  return c.getDouble();
}

template <>
bool decoded<bool>(const SQLite::Column& c, const char* name) {
  if (!c.isInteger()) mismatch(name, "BOOLEAN");
  return c.getInt64() != 0;
}

// One lookup of the column for both the null test and the value.
template <class T>
std::optional<T> decoded_or_null(const SQLite::Column& c, const char* name) {
  if (c.isNull()) return std::nullopt;
  return decoded<T>(c, name);
}

}  // namespace

template <>
std::string Row::get<std::string>(const char* name) const {
  return decoded<std::string>(column(name), name);
}

template <>
std::int64_t Row::get<std::int64_t>(const char* name) const {
  return decoded<std::int64_t>(column(name), name);
}

template <>
double Row::get<double>(const char* name) const {
  return decoded<double>(column(name), name);
}

template <>
bool Row::get<bool>(const char* name) const {
  return decoded<bool>(column(name), name);
}

template <>
std::optional<std::string> Row::get<std::optional<std::string>>(const char* name) const {
  return decoded_or_null<std::string>(column(name), name);
}

template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(const char* name) const {
  return decoded_or_null<std::int64_t>(column(name), name);
}

template <>
std::optional<double> Row::get<std::optional<double>>(const char* name) const {
  return decoded_or_null<double>(column(name), name);
}

template <>
std::string_view Row::get<std::string_view>(const char* name) const {
  return decoded<std::string_view>(column(name), name);
}

template <>
std::optional<std::string_view> Row::get<std::optional<std::string_view>>(const char* name) const {
  return decoded_or_null<std::string_view>(column(name), name);
}

}  // namespace zel::db
