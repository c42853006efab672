/*
 * Checks how a guest activates a pending table service by typing its join code, over HTTP against
 * a running server. Tests insert services with a chosen guard state straight into the database,
 * post a code, then compare the reply, the stored guard, the events and the activity log. A miss
 * adds one to the attempts, and from the fifth on it also sets a lock of 15 minutes. While the
 * lock runs nothing is counted and even the right code is refused; a success clears both attempts
 * and lock.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "db/statement.hpp"

#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class ClientActivation : public test::FloorTest {
 public:
  // A pending service of a new table, with its guard as given.
  test::TableRef pending(const char* code, std::int64_t attempts = 0, const char* locked_until = nullptr,
                         const char* mode = "code_required") {
    // The counter gives each pending table of a test its own number, so the cases of one test do
    // not share a guard.
    auto table = test::add_table(state(), zone, std::to_string(++tables_));
    auto connection = state().pool->acquire();
    // A null code or lock goes in as SQL NULL, not as empty text; the cases without a join code or
    // a lock depend on it.
    db::exec(connection.db(),
             "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, join_attempts, "
             "join_locked_until, created_at) VALUES (?, ?, 'pending', ?, ?, ?, ?, '2026-06-15T09:00:00Z')",
             table.id + "-s", table.id, mode, code ? std::make_optional<std::string>(code) : std::nullopt, attempts,
             locked_until ? std::make_optional<std::string>(locked_until) : std::nullopt);
    return table;
  }
  test::HttpResponse activate(const std::string& qr_token, const std::string& code) {
    // The token goes into the path unescaped, so a caller can pass an encoded character such as
    // %20 through to the server.
    return client.send_json("POST", "/api/client/table/" + qr_token + "/service/activate", json{{"code", code}});
  }
  std::string guard(const test::TableRef& table) {
    // Joins status, attempts, lock and activation time into one text, such as "pending 1 - -".
    // COALESCE is needed because joining a NULL with || makes the whole result NULL.
    return test::sql_value(state(),
                           "SELECT status || ' ' || join_attempts || ' ' || COALESCE(join_locked_until, '-') || ' ' || "
                           "COALESCE(activated_at, '-') FROM table_services WHERE table_id = '" +
                               table.id + "'");
  }

  std::string zone = test::add_zone(state(), "Salle");

 private:
  int tables_ = 0;
};

// The test picks the expected status by comparing pointers with this constant, so a case has to
// name it and not repeat its text.
constexpr const char* kLockedReply =
    R"({"error":"trop de tentatives, reessayez dans quelques minutes ou demandez au personnel"})";
constexpr const char* kWrongReply = R"({"error":"code incorrect","code":"service_pending_code"})";

TEST_F(ClientActivation, TheJoinCodeGuardByLockState) {
  struct Case {
    const char* situation;
    const char* stored_code;
    std::int64_t attempts;
    const char* locked_until;
    std::string typed;
    const char* reply;  // nullptr: {"ok":true}
    std::string guard_after;
  };
  const std::string now = "2026-06-15T10:00:00.000000Z";
  // The lock a counted miss sets: 15 minutes after now.
  const std::string lock = "2026-06-15T10:15:00.000000Z";
  // A lock ending at 10:00:00 is already over at 10:00:00, so that miss is counted. Attempts
  // outlive the lock: 5 becomes 6, still past the limit, and one miss locks again. Codes compare
  // as text once white space is trimmed, no-break space included, so "042" is not "0042". A
  // service without a code refuses even an empty one.
  const Case cases[] = {
      {"a first miss", "0042", 0, nullptr, "0043", kWrongReply, "pending 1 - -"},
      {"the fourth miss", "0042", 3, nullptr, "1111", kWrongReply, "pending 4 - -"},
      {"the fifth miss locks", "0042", 4, nullptr, "1111", kWrongReply, "pending 5 " + lock + " -"},
      {"the right code while locked", "0042", 5, "2026-06-15T10:14:59Z", "0042", kLockedReply,
       "pending 5 2026-06-15T10:14:59Z -"},
      {"a miss while locked", "0042", 5, "2026-06-15T10:14:59Z", "1", kLockedReply, "pending 5 2026-06-15T10:14:59Z -"},
      {"a miss as the lock ends locks again", "0042", 5, "2026-06-15T10:00:00Z", "1", kWrongReply,
       "pending 6 " + lock + " -"},
      {"the right code after the lock", "0042", 6, "2026-06-15T09:59:59Z", "0042", nullptr, "active 0 - " + now},
      {"an unreadable lock is none", "0042", 2, "demain", "0042", nullptr, "active 0 - " + now},
      {"white space around the typed code", "0042", 1, nullptr, " \t0042\u00a0", nullptr, "active 0 - " + now},
      {"white space around the stored code", " 0042 ", 0, nullptr, "0042", nullptr, "active 0 - " + now},
      {"a lost leading zero", "0042", 0, nullptr, "042", kWrongReply, "pending 1 - -"},
      {"no join code never matches", nullptr, 4, nullptr, "", kWrongReply, "pending 5 " + lock + " -"},
  };
  std::vector<std::string> logged;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto table = pending(c.stored_code, c.attempts, c.locked_until);
    const auto r = activate(table.qr_token, c.typed);
    // No reply text stands for success, 200; the locked reply goes with 429 and a plain miss with
    // 400.
    EXPECT_EQ(r.status, c.reply == nullptr ? 200u : c.reply == kLockedReply ? 429u : 400u);
    EXPECT_EQ(r.body, c.reply ? c.reply : R"({"ok":true})");
    EXPECT_EQ(guard(table), c.guard_after);
    // Taken in every round, so that the event of one success is not found by the next case.
    const auto sent = events.take();
    if (c.reply) {
      EXPECT_TRUE(sent.empty());
    } else {
      // The user shows as "-" because a guest has no account; the detail is the table's number.
      logged.push_back("table_service.activated_by_guest tables - " +
                       test::sql_value(state(), "SELECT number FROM restaurant_tables WHERE id = '" + table.id + "'"));
      EXPECT_EQ(sent, (std::vector<json>{{{"event", "table_service.updated"},
                                          {"table_id", table.id},
                                          {"data", {{"status", "active"}, {"table_id", table.id}}}}}));
    }
  }
  // Compared once, after all the cases, so a row written by a refused attempt would show up as
  // well.
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT action || ' ' || module || ' ' || COALESCE(user_id, '-') || ' ' || detail "
                             "FROM activity_log ORDER BY rowid"),
            logged);
}

TEST_F(ClientActivation, OnlyAPendingServiceOfAKnownTable) {
  const auto table = test::add_table(state(), zone, "1");
  const auto refused = [&](const std::string& qr_token) { return activate(qr_token, "0042"); };
  EXPECT_EQ(refused(table.qr_token).body, R"({"error":"aucun service en attente pour cette table"})");
  for (const char* status : {"active", "closed"}) {
    // The insert below reuses the id 's', so the row of the previous round has to go first.
    test::run_sql(state(), "DELETE FROM table_services");
    test::run_sql(state(),
                  "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, created_at) "
                  "VALUES ('s', '" +
                      table.id + "', '" + status + "', 'code_required', '0042', 'x')");
    // The code is the right one, which leaves the status of the service as the only reason to
    // refuse.
    const auto r = refused(table.qr_token);
    EXPECT_EQ(r.status, 400u) << status;
    EXPECT_EQ(r.body, R"({"error":"aucun service en attente pour cette table"})");
  }
  const auto disabled = pending("0042");
  // Switching off the table's QR code does not block activation. The first call succeeds, and the
  // second finds the service active, so none is pending.
  test::run_sql(state(), "UPDATE restaurant_tables SET qr_active = 0 WHERE id = '" + disabled.id + "'");
  EXPECT_EQ(activate(disabled.qr_token, "0042").status, 200u);
  EXPECT_EQ(activate(disabled.qr_token, "0042").body, R"({"error":"aucun service en attente pour cette table"})");

  const auto unknown = refused(table.qr_token + "x");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"table introuvable"})");
  // White space is trimmed from codes but not from the token: an encoded leading space makes it
  // unknown.
  EXPECT_EQ(refused("%20" + table.qr_token).status, 404u);
  // A code that is absent, a number or null is refused as a malformed body, before any table or
  // guard matters.
  for (const auto& body : {"{}"s, R"({"code":42})"s, R"({"code":null})"s}) {
    EXPECT_EQ(client.send_json("POST", "/api/client/table/" + table.qr_token + "/service/activate", body).status, 422u)
        << body;
  }
  // The one row comes from the table with the disabled QR code, the single success of this test.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 1);
}

// Twenty wrong codes at once queue on one guard: five are counted, the others meet the lock.
TEST_F(ClientActivation, AParallelBurstIsCountedOneByOne) {
  const auto table = pending("0042");
  constexpr int kGuesses = 20;
  // Sized up front so that each thread writes only its own element and no lock is needed.
  std::vector<unsigned> statuses(kGuesses);
  std::vector<std::thread> guesses;
  for (int i = 0; i < kGuesses; ++i) {
    // The index is captured by value, since the loop changes it while the threads run. Each thread
    // also uses its own client.
    guesses.emplace_back([&, i] {
      statuses[static_cast<std::size_t>(i)] =
          server.client()
              .send_json("POST", "/api/client/table/" + table.qr_token + "/service/activate",
                         json{{"code", fmt::format("{:04}", 1000 + i)}})
              .status;
    });
  }
  for (auto& guess : guesses) guess.join();
  // The miss that sets the lock is itself answered with 400, so five replies are plain misses and
  // 15 meet the lock. The codes run from 1000 to 1019, none of them right.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400u), 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429u), kGuesses - 5);
  // The attempts stop at 5: guesses refused by the lock are not counted.
  EXPECT_EQ(guard(table), "pending 5 2026-06-15T10:15:00.000000Z -");
}

}  // namespace
}  // namespace zel
