/*
 * Provokes real engine and pool failures and checks how DbError classifies them: by extended
 * result code, as a unique violation, and as a refusal. The first test uses the program's full
 * schema for its constraints, the last a one-connection pool that it can exhaust.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "db/open.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

constexpr const char* kInsertUser = "INSERT INTO users (id, name, role, username, created_at) VALUES (?, ?, ?, ?, ?)";

TEST(DbError, KeepsTheEngineCodeSoARaceCanTellAlreadyThereFromAFailure) {
  test::TempDir dir;
  auto pool = open_database(dir.path());
  auto connection = pool->acquire();
  auto& db = connection.db();
  exec(db, kInsertUser, "u1", "Awa", "serveur", "awa", "t");

  struct Case {
    const char* what;
    const char* id;
    const char* role;
    const char* username;
    int code;
    bool unique;
  };
  // Each row breaks one constraint against the stored u1/awa user. The engine reports a duplicate
  // key and a duplicate username under different extended codes, and both must count as unique
  // violations; the CHECK failure must not.
  const Case cases[] = {
      {"same username", "u2", "serveur", "awa", SQLITE_CONSTRAINT_UNIQUE, true},
      {"same id", "u1", "serveur", "other", SQLITE_CONSTRAINT_PRIMARYKEY, true},
      {"role outside the list", "u3", "chef", "chef", SQLITE_CONSTRAINT_CHECK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      exec(db, kInsertUser, c.id, "X", c.role, c.username, "t");
      ADD_FAILURE() << "the insert was accepted";
    } catch (const DbError& e) {
      EXPECT_EQ(e.extended_code(), c.code);
      EXPECT_EQ(e.is_unique_violation(), c.unique);
      EXPECT_NE(std::string(e.what()).find(std::to_string(c.code)), std::string::npos) << e.what();
    }
  }
}

TEST(DbError, AFailureOutsideTheEngineHasNoCode) {
  EXPECT_EQ(DbError::no_rows().extended_code(), 0);
  EXPECT_FALSE(DbError::no_rows().is_unique_violation());
}

// Returns a copy of the error so that it can sit in a case table. An attempt that succeeds fails
// the test but still yields a value; exceptions of other types pass through.
DbError failure_of(const std::function<void()>& attempt) {
  try {
    attempt();
  } catch (const DbError& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return DbError("none");
}

// The log tells the request's refusals from the server's own failures.
TEST(DbError, AConstraintOrAMissingRowIsARefusalAndAPoolTimeoutIsNot) {
  test::TempDir dir;
  // With one connection, held for the whole test, the last case's acquire can only time out, after
  // 1 ms. The other cases must run on the held connection.
  auto pool =
      Pool::open({.file = dir.path() / "t.db", .max_connections = 1, .acquire_timeout = std::chrono::milliseconds(1)});
  auto held = pool->acquire();
  exec(held.db(), "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  struct Case {
    const char* name;
    DbError error;
    bool refusal;
  };
  const Case cases[] = {
      {"a constraint", failure_of([&] { exec(held.db(), "INSERT INTO notes (body) VALUES (NULL)"); }), true},
      {"a row that is not there", DbError::no_rows(), true},
      {"a table the engine cannot find", failure_of([&] { exec(held.db(), "SELECT * FROM nowhere"); }), false},
      {"no free connection in time", failure_of([&] { pool->acquire(); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.is_refusal(), c.refusal) << c.error.what();
  }
}

}  // namespace
}  // namespace zel::db
