#include "db/statement.hpp"

#include <fmt/format.h>

namespace zel::db {

SQLite::Column Row::column(const char* name) const {
  try {
    return stmt_.getColumn(name);
  } catch (const SQLite::Exception&) {
    throw DbError(fmt::format("no column found for name: {}", name));
  }
}

bool Row::is_null(const char* name) const { return column(name).isNull(); }

namespace {

[[noreturn]] void mismatch(const char* name, const char* wanted) {
  throw DbError(fmt::format("error occurred while decoding column \"{}\": expected {}", name, wanted));
}

}  // namespace

template <>
std::string Row::get<std::string>(const char* name) const {
  auto c = column(name);
  if (!c.isText()) mismatch(name, "TEXT");
  return c.getString();
}

template <>
std::int64_t Row::get<std::int64_t>(const char* name) const {
  auto c = column(name);
  if (!c.isInteger()) mismatch(name, "INTEGER");
  return c.getInt64();
}

template <>
double Row::get<double>(const char* name) const {
  auto c = column(name);
  if (!c.isFloat() && !c.isInteger()) mismatch(name, "REAL");
  return c.getDouble();
}

template <>
bool Row::get<bool>(const char* name) const {
  auto c = column(name);
  if (!c.isInteger()) mismatch(name, "BOOLEAN");
  return c.getInt64() != 0;
}

template <>
std::optional<std::string> Row::get<std::optional<std::string>>(const char* name) const {
  if (is_null(name)) return std::nullopt;
  return get<std::string>(name);
}

template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(const char* name) const {
  if (is_null(name)) return std::nullopt;
  return get<std::int64_t>(name);
}

template <>
std::optional<double> Row::get<std::optional<double>>(const char* name) const {
  if (is_null(name)) return std::nullopt;
  return get<double>(name);
}

}  // namespace zel::db
