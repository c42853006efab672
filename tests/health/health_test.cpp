/*
 * Checks the constant health reply and the status document, from a fresh installation to missing
 * tables and failed writes. The first fixture runs one server for a test and changes its database
 * through the pool. The second installs the disk fault layer and leaves the servers to the test
 * body, which starts one for each kind of fault. In both, the status is read over HTTP after the
 * database has been changed.
 */
#include <gtest/gtest.h>

#include "api/health.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "support/disk_faults.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

class Health : public ::testing::Test {
 protected:
  void run_sql(const char* sql) {
    auto c = server.state().pool->acquire();
    c.db().exec(sql);
  }
  // Expects 200 on each call, since trouble with the database is to be told in the body and not by
  // the status code.
  nlohmann::json status() {
    const auto r = client.get("/api/server/status");
    EXPECT_EQ(r.status, 200u);
    return r.json();
  }
  test::TestServer server;
  // Must stay below server: members are initialised in the order declared, and this one is made
  // from it.
  test::HttpClient client = server.client();
};

TEST_F(Health, HealthIsConstant) {
  const auto r = client.get("/api/health");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"product":"Mirvo","status":"ok"})");
}

TEST_F(Health, StatusOfAFreshInstallation) {
  const auto s = status();
  std::vector<std::string> keys;
  // nlohmann::json keeps object keys sorted, so the expected list is alphabetical whatever order
  // the server writes.
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"connected_devices_active", "connected_devices_total", "db_ok", "lan_ip",
                                            "port", "server_name", "status"}));
  EXPECT_EQ(s["db_ok"], true);
  EXPECT_EQ(s["status"], "ok");
  EXPECT_EQ(s["port"], 4180);
  EXPECT_EQ(s["server_name"], "Mirvo Server");
  EXPECT_EQ(s["connected_devices_total"], 0);
  // The address depends on the machine running the test, so only its type is checked.
  EXPECT_TRUE(s["lan_ip"].is_string());
}

TEST_F(Health, ServerNameComesFromTheStoredDocumentOnly) {
  // An empty name is a valid choice and is kept. A wrong type, a missing field or text that is not
  // JSON gives the default name.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"network":{"server_name":"Salle principale"}})", "Salle principale"},
      {R"({"network":{"server_name":""}})", ""},
      {R"({"network":{"server_name":5}})", "Mirvo Server"},
      {R"({"network":{}})", "Mirvo Server"},
      {"not json", "Mirvo Server"},
  };
  for (const auto& [document, expected] : cases) {
    auto c = server.state().pool->acquire();
    // The upsert is needed because the cases share one database: from the second on, the key
    // already exists.
    db::exec(c.db(),
             "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, '2026-01-01T00:00:00Z') "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             std::string(document));
    EXPECT_EQ(status()["server_name"], expected) << document;
  }
}

TEST_F(Health, DevicesSeenInTheLastTwoMinutesAreActive) {
  // The times come from SQLite's own clock at insertion, so one device is 30 seconds old and the
  // other three minutes, on either side of the limit.
  run_sql(
      "INSERT INTO connected_devices (id, device_name, ip_address, user_agent, connected_at, last_seen_at) VALUES "
      "('d1', 'Tablette', '10.0.0.2', 'a', '2026-01-01T00:00:00Z', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 "
      "seconds')),"
      "('d2', 'Caisse', '10.0.0.3', 'b', '2026-01-01T00:00:00Z', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-3 minutes'))");
  const auto s = status();
  EXPECT_EQ(s["connected_devices_active"], 1);
  EXPECT_EQ(s["connected_devices_total"], 2);
}

TEST_F(Health, TheActiveDeviceCountSearchesAnIndexInsteadOfScanningTheTable) {
  auto c = server.state().pool->acquire();
  const auto plan = db::query_all(c.db(), (std::string("EXPLAIN QUERY PLAN ") + api::kActiveDevicesSql).c_str(),
                                  db::column<std::string>("detail"));
  // A plan of one row means a single step, with no further scan or sort beside the index search.
  ASSERT_EQ(plan.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(plan[0].rfind("SEARCH connected_devices USING ", 0), 0u) << plan[0];
  EXPECT_NE(plan[0].find("idx_connected_devices_seen"), std::string::npos) << plan[0];
}

TEST_F(Health, UnusableDatabaseIsReportedNotFailed) {
  // Losing both tables gives a count of 0 and the default name, while db_ok stays true.
  run_sql("DROP TABLE connected_devices; DROP TABLE app_settings;");
  auto s = status();
  EXPECT_EQ(s["db_ok"], true);
  EXPECT_EQ(s["connected_devices_total"], 0);
  EXPECT_EQ(s["server_name"], "Mirvo Server");

  // A directory now stands where the database file was, and the health reply must not depend on
  // it.
  std::filesystem::remove(server.data_dir() / "zel-davud.db");
  std::filesystem::create_directory(server.data_dir() / "zel-davud.db");
  EXPECT_EQ(client.get("/api/health").status, 200u);
}

// Before the server opens its database, so that its files go through the faults' layer.
struct FaultyDiskFirst {
  FaultyDiskFirst() { test::DiskFaults::install(); }
};

// Bases are constructed in the order listed, so the fault layer is in place before the test body
// starts a server.
class StatusOfWrites : public FaultyDiskFirst, public ::testing::Test {
 protected:
  // A write of a megabyte, which fails as `fault` makes it.
  static void write_failing(db::Pool& pool) {
    db::write(pool, [](db::Database& db) {
      db::exec(db, "CREATE TABLE filler (bytes BLOB)");
      // 1 << 20 is 1,048,576 bytes, which needs new pages and so cannot fit in a file capped at
      // its present size.
      db::exec(db, "INSERT INTO filler VALUES (randomblob(1 << 20))");
    });
  }
};

TEST_F(StatusOfWrites, WritesRefusedOnAFullDiskOrStoppedByAFailedSyncMakeTheStatusAnError) {
  struct Case {
    const char* name;
    void (*fault)(db::Pool&);
  };
  const Case cases[] = {
      {"a full disk",
       [](db::Pool& pool) {
         // The writers' connection may no longer grow the file: SQLITE_FULL.
         db::write(pool, [](db::Database& db) {
           db.exec("PRAGMA max_page_count = " + std::to_string(db.execAndGet("PRAGMA page_count").getInt64()));
         });
         EXPECT_THROW(write_failing(pool), db::DbError);
       }},
      {"a failed sync",
       [](db::Pool& pool) {
         // Lives until the end of this lambda, so the object is gone when the status is next read;
         // the error has to be remembered from the failed write.
         const test::DiskFaults::Scoped fault(test::DiskFaults::Fault::Sync);
         EXPECT_THROW(write_failing(pool), db::DbError);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so the first fault cannot make the second pass.
    test::TestServer server;
    auto client = server.client();
    auto before = client.get("/api/server/status").json();
    const auto health = client.get("/api/health").body;
    ASSERT_EQ(before["db_ok"], true);

    c.fault(*server.state().pool);
    auto after = client.get("/api/server/status").json();
    EXPECT_EQ(after["db_ok"], false);
    EXPECT_EQ(after["status"], "erreur");
    // Once the two fields that must change are removed, the rest has to be equal: a failed write
    // alters nothing else in the status.
    for (auto* status : {&before, &after}) {
      status->erase("db_ok");
      status->erase("status");
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(client.get("/api/health").body, health);
  }
}

}  // namespace
}  // namespace zel
