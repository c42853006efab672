// A disk that fills up while the server runs, or before it starts again: reads go on, writes
// are refused with one message, and they come back by themselves once there is room.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/full_disk.hpp"
#include "support/log_capture.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kNoRoom = "espace disque insuffisant, aucune modification n'est possible";
constexpr const char* kRefusedLine = "Zel Davud: espace disque insuffisant, base de donnees en lecture seule";
constexpr const char* kBackLine = "Zel Davud: modifications de nouveau possibles";

// The shared-memory index of the log, which every start truncates and grows back: the blocks it
// frees are the ones it takes again.
constexpr rlim_t kRoomForTheLogIndex = 32 * 1024;

class FullDiskServer : public ServerFixture {
 protected:
  static HttpResponse add_expense(HttpClient& to, const HeaderList& headers) {
    return to.send_json("POST", "/api/expenses", json{{"category", "gaz"}, {"label", "Gaz"}, {"amount", 10}}, headers);
  }
  static std::size_t expenses_listed(HttpClient& to, const HeaderList& headers) {
    const auto reply = to.get("/api/expenses", headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.status == 200 ? reply.json().size() : 0;
  }
  // The writers' connection may no longer grow the file: SQLITE_FULL, as on a full disk.
  static void hold_file_size(const AppState& state) {
    db::write(*state.pool, [](db::Database& db) {
      const auto pages = db.execAndGet("PRAGMA page_count").getInt64();
      db.exec("PRAGMA max_page_count = " + std::to_string(pages));
    });
  }

  LogCapture log;
};

TEST_F(FullDiskServer, AWriteThatFindsNoRoomAnswersTheSameRefusalWhicheverRoute) {
  struct Case {
    const char* route;
    const char* role;
    std::string body;
    bool file_size_limit;  // else the file may not grow: SQLITE_FULL
  };
  // Expenses answer a database failure 500, the demo data 400 with its text; the engine says
  // SQLITE_FULL for the one, an I/O error with the system's reason for the other.
  const Case cases[] = {
      {"/api/expenses", "gerant",
       json{{"category", "gaz"}, {"label", "Gaz"}, {"amount", 10}, {"note", std::string(1000, 'n')}}.dump(), false},
      {"/api/setup/demo-data", "admin", "{}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    TestServer fresh(clock);
    auto fresh_client = fresh.client();
    const auto headers = bearer(token_for(fresh.state(), add_staff(fresh.state(), {.name = c.role, .role = c.role})));
    std::optional<FullDisk> full;
    if (c.file_size_limit) {
      full.emplace();
    } else {
      hold_file_size(fresh.state());
    }
    const auto lines_before = log.count_starting_with(kRefusedLine);

    HttpResponse reply;
    for (int sent = 0; sent < 500; ++sent) {
      reply = fresh_client.send_json("POST", c.route, c.body, headers);
      if (reply.status != 200) break;
    }
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body, json({{"error", kNoRoom}}).dump());
    // Refused at once from now on, the error logged once and nothing for its rollback.
    EXPECT_EQ(fresh_client.send_json("POST", c.route, c.body, headers).status, 503u);
    EXPECT_EQ(log.count_starting_with(kRefusedLine), lines_before + 1);
    EXPECT_EQ(log.count_starting_with("rollback failed"), 0u);
    EXPECT_EQ(fresh_client.get("/api/expenses", headers).status, 200u);
  }
}

TEST_F(FullDiskServer, ARestartOnAFullDiskServesReadsAndTakesWritesOnceThereIsRoom) {
  const auto gerant = staff_member("gerant");
  ASSERT_EQ(add_expense(client, gerant.headers).status, 200u);
  // Rows past the end of the file, still in the log: the start must write to fold them in.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO expenses (id, category, label, amount, created_at) "
      "SELECT 'e' || i, 'gaz', 'avant', 1, '2026-03-14T09:00:00+00:00' FROM n");

  {
    FullDisk full(kRoomForTheLogIndex);
    server.restart();
    auto restarted = server.client();
    // The start said it, before any request.
    EXPECT_EQ(log.count_starting_with(kRefusedLine), 1u);
    EXPECT_FALSE(state().pool->writes().accepting());

    EXPECT_EQ(expenses_listed(restarted, gerant.headers), 300u);
    EXPECT_EQ(count("expenses"), 2001);
    auto reply = add_expense(restarted, gerant.headers);
    EXPECT_EQ(reply.status, 503u) << reply.body;
    EXPECT_EQ(reply.json()["error"], kNoRoom);

    // A try after 30 s, which still finds no room; the reminder once a minute.
    clock->advance(59s);
    EXPECT_EQ(add_expense(restarted, gerant.headers).status, 503u);
    EXPECT_EQ(log.count_starting_with(kRefusedLine), 1u);
    clock->advance(2s);
    EXPECT_EQ(add_expense(restarted, gerant.headers).status, 503u);
    EXPECT_EQ(log.count_starting_with(kRefusedLine), 2u);

    full.free_space();
    // The last try was 2 s ago: the next one waits for its 30 s.
    EXPECT_EQ(add_expense(restarted, gerant.headers).status, 503u);
    clock->advance(30s);
    reply = add_expense(restarted, gerant.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_TRUE(state().pool->writes().accepting());
    EXPECT_EQ(log.count_starting_with(kBackLine), 1u);
    EXPECT_EQ(add_expense(restarted, gerant.headers).status, 200u);
  }
  EXPECT_EQ(count("expenses"), 2003);
  EXPECT_EQ(log.count_starting_with(kRefusedLine), 2u);
}

}  // namespace
}  // namespace zel::test
