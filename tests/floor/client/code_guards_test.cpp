/*
 * Runs the same tests against two guarded codes, so that both keep one set of rules for counting
 * misses, locking and comparing. CodeGuard holds what differs between them, guarded() stores a
 * code with a given count and lock, type() posts a guess, and state_of() reads the count and lock
 * back. One test walks through single guesses by lock state; the other sends guesses from many
 * threads and checks that they are handled one at a time.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "db/statement.hpp"
#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// The two short codes that guests type, each behind the same guard: a session's resume code
// and a pending service's join code.
struct CodeGuard {
  const char* name;
  bool on_session;     // the resume code of a guest session, else the join code of a service
  const char* action;  // after "/api/client/table/:qr_token/"
  const char* wrong_reply;
  const char* locked_reply;
};

// The reply bodies are compared whole, and they differ: a wrong join code adds a "code" member,
// and the locked texts end in different words.
const CodeGuard kCodeGuards[] = {
    {"resume code", true, "resume", R"({"error":"code incorrect"})",
     R"({"error":"trop de tentatives, reessayez dans quelques minutes ou demandez au serveur"})"},
    {"join code", false, "service/activate", R"({"error":"code incorrect","code":"service_pending_code"})",
     R"({"error":"trop de tentatives, reessayez dans quelques minutes ou demandez au personnel"})"},
};

class ClientCodeGuards : public test::FloorTest {
 public:
  // A new table whose code stands behind the guard as given.
  test::TableRef guarded(const CodeGuard& guard, const char* code, std::int64_t attempts, const char* locked_until) {
    auto table = test::add_table(state(), zone, std::to_string(++tables_));
    const auto stored_code = code ? std::make_optional<std::string>(code) : std::nullopt;
    const auto lock = locked_until ? std::make_optional<std::string>(locked_until) : std::nullopt;
    auto connection = state().pool->acquire();
    // Both branches use the table's id as the row's id, which lets state_of() find either row by
    // table.id. The session runs until 16:00Z and the service is pending, so the outcome rests on
    // the code and its guard.
    if (guard.on_session) {
      db::exec(connection.db(),
               "INSERT INTO table_sessions (id, table_id, guest_token, created_at, expires_at, resume_code, "
               "resume_attempts, resume_locked_until) VALUES (?, ?, ?, '2026-06-15T09:00:00Z', "
               "'2026-06-15T16:00:00Z', ?, ?, ?)",
               table.id, table.id, "token-" + table.id, stored_code, attempts, lock);
    } else {
      db::exec(connection.db(),
               "INSERT INTO table_services (id, table_id, status, attach_mode, join_code, join_attempts, "
               "join_locked_until, created_at) VALUES (?, ?, 'pending', 'code_required', ?, ?, ?, "
               "'2026-06-15T09:00:00Z')",
               table.id, table.id, stored_code, attempts, lock);
    }
    return table;
  }
  // "attempts lock" as stored.
  std::string state_of(const CodeGuard& guard, const test::TableRef& table) {
    // {0} is the column prefix and {1} the table, so a join code reads join_attempts and
    // join_locked_until from table_services. An absent lock reads as a dash, since NULL would
    // swallow the whole text.
    return sql_text(fmt::format(
        "SELECT {0}_attempts || ' ' || COALESCE({0}_locked_until, '-') FROM {1} WHERE id = '{2}'",
        guard.on_session ? "resume" : "join", guard.on_session ? "table_sessions" : "table_services", table.id));
  }
  test::HttpResponse type(const CodeGuard& guard, const test::TableRef& table, const std::string& code) {
    return client.send_json("POST", fmt::format("/api/client/table/{}/{}", table.qr_token, guard.action),
                            json{{"code", code}});
  }

  std::string zone = test::add_zone(state(), "Salle");

 private:
  int tables_ = 0;
};

TEST_F(ClientCodeGuards, EachCodeByLockState) {
  enum class Reply { Right, Wrong, Locked };
  struct Case {
    const char* situation;
    const char* stored_code;
    std::int64_t attempts;
    const char* locked_until;
    std::string typed;
    Reply reply;
    std::string after;
  };
  const std::string lock = "2026-06-15T10:15:00+00:00";  // 900 s after the clock's time
  // The fifth miss sets the lock but still gets the plain wrong reply. While locked, neither count
  // nor lock moves, even for the right code. A lock ending at 10:00:00 is over at 10:00:00, and as
  // the count isn't reset then, the next miss goes from 5 to 6 and locks again for 900 s. Codes
  // compare as text once white space is trimmed on both sides, so 042 isn't 0042, and an absent
  // code doesn't match an empty guess.
  const Case cases[] = {
      {"a first miss", "0042", 0, nullptr, "0043", Reply::Wrong, "1 -"},
      {"the fourth miss", "0042", 3, nullptr, "1111", Reply::Wrong, "4 -"},
      {"the fifth miss locks", "0042", 4, nullptr, "1111", Reply::Wrong, "5 " + lock},
      {"the right code while locked", "0042", 5, "2026-06-15T10:14:59Z", "0042", Reply::Locked,
       "5 2026-06-15T10:14:59Z"},
      {"a miss while locked", "0042", 5, "2026-06-15T10:14:59Z", "1", Reply::Locked, "5 2026-06-15T10:14:59Z"},
      {"a miss as the lock ends locks again", "0042", 5, "2026-06-15T10:00:00Z", "1", Reply::Wrong, "6 " + lock},
      {"the right code after the lock", "0042", 6, "2026-06-15T09:59:59Z", "0042", Reply::Right, "0 -"},
      {"a success after two misses", "0042", 2, nullptr, "0042", Reply::Right, "0 -"},
      {"an unreadable lock is none", "0042", 2, "demain", "0042", Reply::Right, "0 -"},
      {"white space around the typed code", "0042", 1, nullptr, " \t0042\u00a0\u3000", Reply::Right, "0 -"},
      {"white space around the stored code", " 0042 ", 0, nullptr, "0042", Reply::Right, "0 -"},
      {"a lost leading zero", "0042", 0, nullptr, "042", Reply::Wrong, "1 -"},
      {"another case of letters", "ab12", 0, nullptr, "AB12", Reply::Wrong, "1 -"},
      {"no stored code never matches", nullptr, 4, nullptr, "", Reply::Wrong, "5 " + lock},
  };
  for (const auto& guard : kCodeGuards) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(guard.name) + ": " + c.situation);
      // A new table for each case, so no count or lock carries over from the one before.
      const auto table = guarded(guard, c.stored_code, c.attempts, c.locked_until);
      const auto r = type(guard, table, c.typed);
      switch (c.reply) {
        case Reply::Right:
          EXPECT_EQ(r.status, 200u) << r.body;
          break;
        case Reply::Wrong:
          EXPECT_EQ(r.status, 400u);
          EXPECT_EQ(r.body, guard.wrong_reply);
          break;
        case Reply::Locked:
          EXPECT_EQ(r.status, 429u);
          EXPECT_EQ(r.body, guard.locked_reply);
          break;
      }
      EXPECT_EQ(state_of(guard, table), c.after);
    }
  }
}

// Twenty wrong codes at once queue on one guard: five are counted, the others meet the lock.
TEST_F(ClientCodeGuards, AParallelBurstIsCountedOneByOne) {
  constexpr int kGuesses = 20;
  for (const auto& guard : kCodeGuards) {
    SCOPED_TRACE(guard.name);
    const auto table = guarded(guard, "0042", 0, nullptr);
    // Sized up front, so that each thread writes to its own element and the vector doesn't grow
    // while they run.
    std::vector<unsigned> statuses(kGuesses);
    std::vector<std::thread> guesses;
    for (int i = 0; i < kGuesses; ++i) {
      guesses.emplace_back([&, i] {
        // The guesses run from 1000 to 1019, so none equals 0042. i is captured by value because
        // the loop goes on changing it.
        statuses[static_cast<std::size_t>(i)] =
            server.client()
                .send_json("POST", fmt::format("/api/client/table/{}/{}", table.qr_token, guard.action),
                           json{{"code", fmt::format("{:04}", 1000 + i)}})
                .status;
      });
    }
    // Joining has to come before the counts: it makes the threads' writes visible here, and
    // destroying a std::thread that is still joinable ends the program.
    for (auto& guess : guesses) guess.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400u), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429u), kGuesses - 5);
    EXPECT_EQ(state_of(guard, table), "5 2026-06-15T10:15:00+00:00");
  }
}

}  // namespace
}  // namespace zel
