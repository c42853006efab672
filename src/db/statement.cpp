/*
 * Reads result columns as C++ values, strictly by storage class. A `get` finds its column through
 * the StatementColumns that the row shares with its statement, then passes it to the `decoded` for
 * its type, which throws a DbError when the storage class doesn't fit. The optional forms turn
 * NULL into an empty optional, while the plain ones reject it as a mismatch.
 */
#include "db/statement.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace zel::db {

const SQLite::Column& Row::column(ColumnName name) const {
  // The counter starts at 0 in a new Row and moves on with every read, `is_null` included:
  // `is_null("a")` then `get("a")` are reads 0 and 1.
  const auto* found = columns_.find(stmt_, reads_++, name);
  if (found == nullptr) throw DbError(fmt::format("no column found for name: {}", name.c_str()));
  return *found;
}

bool Row::is_null(ColumnName name) const { return column(name).isNull(); }

namespace {

[[noreturn]] void mismatch(const char* name, const char* wanted) {
  throw DbError(fmt::format("error occurred while decoding column \"{}\": expected {}", name, wanted));
}

// A column's value as T, its storage class `type` read once by the caller.
template <class T>
T decoded(const SQLite::Column& c, int type, const char* name);

template <>
std::string decoded<std::string>(const SQLite::Column& c, int type, const char* name) {
  // Checked first because SQLite converts on request: the integer 5 would otherwise come back as
  // "5".
  if (type != SQLITE_TEXT) mismatch(name, "TEXT");
  return c.getString();
}

template <>
std::string_view decoded<std::string_view>(const SQLite::Column& c, int type, const char* name) {
  if (type != SQLITE_TEXT) mismatch(name, "TEXT");
  const char* text = c.getText();  // before the size, as SQLite asks
  // The length comes from SQLite rather than from a terminator, so text with a NUL inside stays
  // whole.
  return {text, static_cast<std::size_t>(c.getBytes())};
}

template <>
std::int64_t decoded<std::int64_t>(const SQLite::Column& c, int type, const char* name) {
  if (type != SQLITE_INTEGER) mismatch(name, "INTEGER");
  return c.getInt64();
}

template <>
double decoded<double>(const SQLite::Column& c, int type, const char* name) {
  // A whole number may be stored as INTEGER, so 3 is accepted and read as 3.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) mismatch(name, "REAL");
  return c.getDouble();
}

template <>
bool decoded<bool>(const SQLite::Column& c, int type, const char* name) {
  if (type != SQLITE_INTEGER) mismatch(name, "BOOLEAN");
  // Read at 64 bits: 4294967296 cut to 32 bits would be 0, and so false.
  return c.getInt64() != 0;
}

template <class T>
T decoded(const SQLite::Column& c, const char* name) {
  return decoded<T>(c, c.getType(), name);
}

// One lookup of the column and of its storage class for both the null test and the value.
template <class T>
std::optional<T> decoded_or_null(const SQLite::Column& c, const char* name) {
  const int type = c.getType();
  // Only NULL gives an empty optional; a wrong storage class, such as TEXT for an integer, still
  // throws.
  if (type == SQLITE_NULL) return std::nullopt;
  return decoded<T>(c, type, name);
}

}  // namespace

template <>
std::string Row::get<std::string>(ColumnName name) const {
  return decoded<std::string>(column(name), name.c_str());
}

template <>
std::int64_t Row::get<std::int64_t>(ColumnName name) const {
  return decoded<std::int64_t>(column(name), name.c_str());
}

template <>
double Row::get<double>(ColumnName name) const {
  return decoded<double>(column(name), name.c_str());
}

template <>
bool Row::get<bool>(ColumnName name) const {
  return decoded<bool>(column(name), name.c_str());
}

template <>
std::optional<std::string> Row::get<std::optional<std::string>>(ColumnName name) const {
  return decoded_or_null<std::string>(column(name), name.c_str());
}

template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(ColumnName name) const {
  return decoded_or_null<std::int64_t>(column(name), name.c_str());
}

template <>
std::optional<double> Row::get<std::optional<double>>(ColumnName name) const {
  return decoded_or_null<double>(column(name), name.c_str());
}

template <>
std::string_view Row::get<std::string_view>(ColumnName name) const {
  return decoded<std::string_view>(column(name), name.c_str());
}

template <>
std::optional<std::string_view> Row::get<std::optional<std::string_view>>(ColumnName name) const {
  return decoded_or_null<std::string_view>(column(name), name.c_str());
}

}  // namespace zel::db
