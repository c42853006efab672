#pragma once
// Parameterised statements and typed reads of columns by name. Every SQLite failure
// leaves these helpers as a DbError. On a pooled connection (db::Database) they run the
// connection's cached statement of the SQL text; on any other connection they prepare it anew.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.hpp"
#include "db/error.hpp"
#include "db/statement_columns.hpp"

namespace zel::db {

// One result row; columns are read by name, each resolved once per statement. Text read as a
// std::string_view points into the statement's row and lasts until the statement steps again.
class Row {
 public:
  Row(SQLite::Statement& stmt, StatementColumns& columns) : stmt_(stmt), columns_(columns) {}

  template <class T>
  T get(ColumnName column) const;

  bool is_null(ColumnName column) const;

 private:
  const SQLite::Column& column(ColumnName name) const;

  SQLite::Statement& stmt_;
  StatementColumns& columns_;
  mutable std::size_t reads_ = 0;
};

template <>
std::string Row::get<std::string>(ColumnName) const;
template <>
std::int64_t Row::get<std::int64_t>(ColumnName) const;
template <>
double Row::get<double>(ColumnName) const;
template <>
bool Row::get<bool>(ColumnName) const;
template <>
std::optional<std::string> Row::get<std::optional<std::string>>(ColumnName) const;
template <>
std::optional<std::int64_t> Row::get<std::optional<std::int64_t>>(ColumnName) const;
template <>
std::optional<double> Row::get<std::optional<double>>(ColumnName) const;
template <>
std::string_view Row::get<std::string_view>(ColumnName) const;
template <>
std::optional<std::string_view> Row::get<std::optional<std::string_view>>(ColumnName) const;

// A decoder of rows of one column: query_all(db, sql, column<std::string>("id")).
template <class T>
auto column(ColumnName name) {
  return [name](const Row& row) { return row.get<T>(name); };
}

namespace detail {

inline void bind_one(SQLite::Statement& s, int i, std::nullopt_t) { s.bind(i); }
inline void bind_one(SQLite::Statement& s, int i, const std::string& v) { s.bind(i, v); }
inline void bind_one(SQLite::Statement& s, int i, std::string_view v) { s.bind(i, std::string(v)); }
inline void bind_one(SQLite::Statement& s, int i, const char* v) { s.bind(i, v); }
inline void bind_one(SQLite::Statement& s, int i, double v) { s.bind(i, v); }
inline void bind_one(SQLite::Statement& s, int i, bool v) { s.bind(i, v ? 1 : 0); }
inline void bind_one(SQLite::Statement& s, int i, int v) { s.bind(i, v); }
inline void bind_one(SQLite::Statement& s, int i, std::int64_t v) { s.bind(i, v); }
template <class T>
void bind_one(SQLite::Statement& s, int i, const std::optional<T>& v) {
  if (v) {
    bind_one(s, i, *v);
  } else {
    s.bind(i);
  }
}

template <class... Args>
void bind_all(SQLite::Statement& s, const Args&... args) {
  int index = 0;
  (bind_one(s, ++index, args), ...);
}

// The error of a failed statement, told to the write that the connection runs, if any.
template <class Db>
DbError failure(const SQLite::Exception& e, Db& db) {
  auto error = DbError::from_sqlite(e, db);
  if constexpr (std::derived_from<Db, Database>) {
    if (auto* turn = db.turn()) turn->failed(error);
  }
  return error;
}

// A statement for one run: the connection's cached one, or one prepared for this run alone.
class Prepared {
 public:
  Prepared(Database& db, const char* sql)
      : lease_(taken(db, sql)), statement_(&**lease_), columns_(&lease_->columns()) {}
  Prepared(SQLite::Database& db, const char* sql)
      : own_(std::make_unique<SQLite::Statement>(db, sql)), statement_(own_.get()), columns_(&own_columns_) {}

  SQLite::Statement& operator*() const { return *statement_; }
  SQLite::Statement* operator->() const { return statement_; }

  // The current row.
  Row row() const { return {*statement_, *columns_}; }

 private:
  // A write that the engine ended runs no further statement: it would run outside the write.
  static StatementCache::Lease taken(Database& db, const char* sql) {
    if (auto* turn = db.turn()) turn->check();
    return db.statements().take(sql);
  }

  std::optional<StatementCache::Lease> lease_;
  std::unique_ptr<SQLite::Statement> own_;
  StatementColumns own_columns_;
  SQLite::Statement* statement_;
  StatementColumns* columns_;
};

}  // namespace detail

// A connection the helpers run on; its static type decides whether the statement is cached.
template <class Db>
concept Connectionlike = std::derived_from<Db, SQLite::Database>;

// Runs a statement that returns no rows; the number of rows it changed.
template <Connectionlike Db, class... Args>
int exec(Db& db, const char* sql, const Args&... args) {
  try {
    detail::Prepared stmt(db, sql);
    detail::bind_all(*stmt, args...);
    return stmt->exec();
  } catch (const SQLite::Exception& e) {
    throw detail::failure(e, db);
  }
}

// Every row, each decoded by `decode(const Row&)`.
template <Connectionlike Db, class Decode, class... Args>
auto query_all(Db& db, const char* sql, Decode decode, const Args&... args) {
  using T = decltype(decode(std::declval<const Row&>()));
  try {
    detail::Prepared stmt(db, sql);
    detail::bind_all(*stmt, args...);
    std::vector<T> rows;
    while (stmt->executeStep()) rows.push_back(decode(stmt.row()));
    return rows;
  } catch (const SQLite::Exception& e) {
    throw detail::failure(e, db);
  }
}

// The rows of one statement taken one at a time, for a read that writes each row out before it
// steps to the next rather than keeping them.
class Rows {
 public:
  template <Connectionlike Db, class... Args>
  Rows(Db& db, const char* sql, const Args&... args) try : stmt_(db, sql), fail_(&failure_on<Db>), db_(&db) {
    detail::bind_all(*stmt_, args...);
  } catch (const SQLite::Exception& e) {
    throw detail::failure(e, db);
  }

  // Steps to the next row; false past the last. A failure ends a write as any statement's does.
  bool next() {
    try {
      return stmt_->executeStep();
    } catch (const SQLite::Exception& e) {
      throw fail_(e, *db_);
    }
  }
  // The row `next()` stepped to.
  Row row() const { return stmt_.row(); }

 private:
  template <class Db>
  static DbError failure_on(const SQLite::Exception& e, SQLite::Database& db) {
    return detail::failure(e, static_cast<Db&>(db));
  }

  detail::Prepared stmt_;
  DbError (*fail_)(const SQLite::Exception&, SQLite::Database&);
  SQLite::Database* db_;
};

// The first row, if any.
template <Connectionlike Db, class Decode, class... Args>
auto query_optional(Db& db, const char* sql, Decode decode, const Args&... args) {
  using T = decltype(decode(std::declval<const Row&>()));
  try {
    detail::Prepared stmt(db, sql);
    detail::bind_all(*stmt, args...);
    if (!stmt->executeStep()) return std::optional<T>();
    return std::optional<T>(decode(stmt.row()));
  } catch (const SQLite::Exception& e) {
    throw detail::failure(e, db);
  }
}

// The first row; DbError::no_rows() when there is none.
template <Connectionlike Db, class Decode, class... Args>
auto query_one(Db& db, const char* sql, Decode decode, const Args&... args) {
  auto row = query_optional(db, sql, decode, args...);
  if (!row) throw DbError::no_rows();
  return std::move(*row);
}

// The first column of the first row as T; DbError::no_rows() when there is none.
template <class T, Connectionlike Db, class... Args>
T query_scalar(Db& db, const char* sql, const Args&... args) {
  try {
    detail::Prepared stmt(db, sql);
    detail::bind_all(*stmt, args...);
    if (!stmt->executeStep()) throw DbError::no_rows();
    return stmt.row().get<T>(ColumnName::made_at_run_time(stmt->getColumnName(0)));
  } catch (const SQLite::Exception& e) {
    throw detail::failure(e, db);
  }
}

}  // namespace zel::db
