/*
 * Signs staff in by password and by PIN through the HTTP API and checks the answers against the
 * rows left in the database. Accounts are created directly in the server's state, requests go
 * through the shared client, and helpers then read or overwrite the stored PIN lock. The server
 * runs on a clock that the tests move by hand, so lock times can be checked to the microsecond.
 * Misses add up in the account's row until a sign-in with the right PIN clears them, so the order
 * of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <vector>

#include "auth/tokens.hpp"
#include "common/clock.hpp"
#include "db/statement.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using namespace std::string_literals;

class Login : public test::ServerFixture {
 protected:
  // The odd microseconds in the start time show whether a computed lock time keeps its full
  // precision.
  Login() : ServerFixture(*parse_rfc3339("2026-12-15T04:08:20.123456+00:00")) {}

  test::HttpResponse login(const std::string& username, const std::string& password) {
    return client.send_json("POST", "/api/auth/login", nlohmann::json{{"username", username}, {"password", password}});
  }
  test::HttpResponse pin_login(const std::string& user_id, const std::string& pin) {
    return client.send_json("POST", "/api/auth/pin-login", nlohmann::json{{"user_id", user_id}, {"pin", pin}});
  }
  // failed_pin_attempts and locked_until as stored.
  std::pair<std::int64_t, std::optional<std::string>> pin_lock(const std::string& id) {
    auto c = state().pool->acquire();
    return db::query_one(
        c.db(), "SELECT failed_pin_attempts, locked_until FROM users WHERE id = ?",
        [](const db::Row& r) {
          return std::make_pair(r.get<std::int64_t>("failed_pin_attempts"),
                                r.get<std::optional<std::string>>("locked_until"));
        },
        id);
  }
  // The lock time is pasted into the statement as SQL, so callers must bring their own quotes, as
  // in "'2020-01-01T00:00:00Z'". The count and the id are bound as parameters.
  void set_pin_lock(const std::string& id, int attempts, const std::string& locked_until_sql) {
    sql("UPDATE users SET failed_pin_attempts = ?, locked_until = " + locked_until_sql + " WHERE id = ?", attempts, id);
  }
  std::int64_t activity_count(const std::string& action) { return count("activity_log WHERE action = ?", action); }
};

TEST_F(Login, PasswordSignInAnswersTokenAndPublicUser) {
  const auto id =
      test::add_staff(state(), {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
  const auto r = login("ada", "motdepasse1");
  ASSERT_EQ(r.status, 200u) << r.body;
  // ordered_json keeps members in the order they were sent; the plain json type would sort them
  // and hide a change of order.
  const auto body = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "user"}));
  const auto& user = body["user"];
  keys.clear();
  for (const auto& [k, v] : user.items()) keys.push_back(k);
  // The exact list also proves that no further column, such as password_hash, reaches the client.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "role", "username", "active", "failed_pin_attempts",
                                            "locked_until", "created_at"}));
  EXPECT_EQ(user["id"], id);
  EXPECT_EQ(user["active"], 1);
  EXPECT_EQ(user["locked_until"], nullptr);
  // Decoding with the server's own secret and clock checks the claims; the request below then
  // shows that a protected route accepts the token.
  const auto claims = auth::decode_token(*state().jwt_secret, body["token"].get<std::string>(), clock->now());
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->sub, id);
  EXPECT_EQ(claims->role, "admin");
  EXPECT_EQ(claims->name, "Ada");
  EXPECT_EQ(client.get("/api/users", test::bearer(body["token"])).status, 200u);

  EXPECT_EQ(count("activity_log WHERE action = 'auth.login' AND module = 'auth' "
                  "AND user_id = ? AND detail IS NULL AND device IS NULL",
                  id),
            1);
}

// Status and body must match in all cases, so an answer does not reveal whether the name exists,
// is inactive or has no password.
TEST_F(Login, EveryPasswordRefusalIsTheSame) {
  const auto& state = server.state();
  test::add_staff(state, {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1"});
  test::add_staff(state,
                  {.name = "Old", .role = "gerant", .username = "old", .password = "motdepasse1", .active = false});
  test::add_staff(state, {.name = "Pin", .role = "serveur", .username = "pin", .pin = "12345678"});
  const auto odd = test::add_staff(state, {.name = "Odd", .role = "gerant", .username = "odd"});
  // The stored text is no readable hash. Sending that same text as the password must not match it
  // either.
  test::run_sql(state, "UPDATE users SET password_hash = 'pas un hash' WHERE id = ?", odd);

  // The cases cover an unknown name, an inactive account, a PIN used as password, the unreadable
  // hash, a wrong password, a name in another case or with a trailing space, and an empty
  // password. No name fails five times and the total is eight, so the sign-in limits do not turn a
  // 401 into 429.
  const std::pair<const char*, const char*> cases[] = {
      {"inconnu", "motdepasse1"}, {"old", "motdepasse1"}, {"pin", "12345678"},     {"odd", "pas un hash"},
      {"ada", "motdepasse2"},     {"Ada", "motdepasse1"}, {"ada ", "motdepasse1"}, {"ada", ""},
  };
  for (const auto& [username, password] : cases) {
    const auto r = login(username, password);
    EXPECT_EQ(r.status, 401u) << username;
    EXPECT_EQ(r.body, R"({"error":"identifiants invalides"})") << username;
  }
  EXPECT_EQ(activity_count("auth.login"), 0);
}

// The first three bodies are JSON of the wrong shape and get 422: a missing member, a number where
// text is due and a member given twice. They are written as raw text because a json object cannot
// hold a duplicate key. The last has the right shape but is refused for its media type, hence 415.
TEST_F(Login, BodiesThatDoNotFitAreRefusedByTheReader) {
  EXPECT_EQ(client.send_json("POST", "/api/auth/login", R"({"username":"ada"})"s).status, 422u);
  EXPECT_EQ(client.send_json("POST", "/api/auth/pin-login", R"({"user_id":"x","pin":12345678})"s).status, 422u);
  EXPECT_EQ(client.send_json("POST", "/api/auth/pin-login", R"({"user_id":"x","user_id":"y","pin":"1"})"s).status,
            422u);
  EXPECT_EQ(client.request("POST", "/api/auth/login", R"({"username":"a","password":"b"})"s).status, 415u);
}

TEST_F(Login, PinSignInCountsMissesAndLocksAtTheFifth) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  for (int miss = 1; miss <= 4; ++miss) {
    const auto r = pin_login(id, "00000000");
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.body, R"({"error":"PIN incorrect"})");
    // The first four misses raise the count and leave the lock time null.
    EXPECT_EQ(pin_lock(id), std::make_pair(std::int64_t{miss}, std::optional<std::string>()));
  }
  // The fifth miss sets the lock but still answers as a plain miss; 429 starts with the next
  // attempt.
  EXPECT_EQ(pin_login(id, "00000000").body, R"({"error":"PIN incorrect"})");
  const auto [misses, locked_until] = pin_lock(id);
  EXPECT_EQ(misses, 5);
  // Five minutes after the fixture's start: 04:08:20.123456 becomes 04:13:20.123456.
  EXPECT_EQ(locked_until, "2026-12-15T04:13:20.123456+00:00");

  // Locked: even the right PIN is refused, and nothing is counted.
  const auto locked = pin_login(id, "12345678");
  EXPECT_EQ(locked.status, 429u);
  EXPECT_EQ(locked.body, R"({"error":"trop de tentatives, reessayez dans quelques minutes"})");
  EXPECT_EQ(pin_lock(id).first, 5);
  EXPECT_EQ(activity_count("auth.pin_login"), 0);
}

// An expired lock lets attempts through again but does not reset the count. One more miss takes it
// from 5 to 6, still at or over the limit, so the account locks at once. A right PIN is what
// brings the count back to 0.
TEST_F(Login, ALockEndsWithItsTimeButTheCountRemains) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  set_pin_lock(id, 5, "'2020-01-01T00:00:00+00:00'");
  const auto missed = pin_login(id, "00000000");
  EXPECT_EQ(missed.body, R"({"error":"PIN incorrect"})");
  EXPECT_EQ(pin_lock(id).first, 6);
  // The two times are compared as text, which gives their true order because they share one format
  // and offset. A null lock time becomes "" and fails the check.
  EXPECT_TRUE(pin_lock(id).second.value_or("") > now_rfc3339(*clock));  // locked again at once
  EXPECT_EQ(pin_login(id, "12345678").status, 429u);

  set_pin_lock(id, 6, "'2020-01-01T00:00:00Z'");
  const auto r = pin_login(id, "12345678");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["user"]["failed_pin_attempts"], 6);  // the row as it was read
  EXPECT_EQ(pin_lock(id), std::make_pair(std::int64_t{0}, std::optional<std::string>()));
  EXPECT_EQ(activity_count("auth.pin_login"), 1);
}

// The clock stands still during the five misses, so the lock runs from one known instant. One
// microsecond before the five minutes are over it still holds; at exactly five minutes it is gone.
TEST_F(Login, TheLockLastsFiveMinutesOnTheServersClock) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  for (int miss = 1; miss <= 5; ++miss) pin_login(id, "00000000");
  clock->advance(std::chrono::minutes(5) - std::chrono::microseconds(1));
  EXPECT_EQ(pin_login(id, "12345678").status, 429u);
  clock->advance(std::chrono::microseconds(1));
  EXPECT_EQ(pin_login(id, "12345678").status, 200u);
}

TEST_F(Login, LockTimesThatDoNotReadAsInstantsDoNotLock) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  // A word, a thirteenth month, a time without T and offset, and an empty text all count as no
  // lock. The row is set anew in each round because the successful sign-in clears it.
  for (const char* stored : {"'demain'", "'2999-13-01T00:00:00Z'", "'2999-01-01 00:00:00'", "''"}) {
    set_pin_lock(id, 2, stored);
    EXPECT_EQ(pin_login(id, "12345678").status, 200u) << stored;
  }
  // Any RFC 3339 form counts, offsets included.
  set_pin_lock(id, 2, "'2999-01-01t00:00:00+02:00'");
  EXPECT_EQ(pin_login(id, "12345678").status, 429u);
}

// Shows the order of the checks: the account must exist and be active, then the lock is looked at,
// and then whether a PIN is set. A locked account without a PIN therefore answers 429, not "PIN
// non configure".
TEST_F(Login, PinRefusals) {
  const auto& state = server.state();
  const auto inactive = test::add_staff(state, {.name = "Old", .role = "serveur", .pin = "12345678", .active = false});
  const auto no_pin = test::add_staff(state, {.name = "Ada", .role = "admin"});
  const auto locked_no_pin = test::add_staff(state, {.name = "Bob", .role = "caissier"});
  set_pin_lock(locked_no_pin, 5, "'2999-01-01T00:00:00Z'");

  EXPECT_EQ(pin_login("inconnu", "12345678").body, R"({"error":"utilisateur introuvable"})");
  EXPECT_EQ(pin_login(inactive, "12345678").body, R"({"error":"utilisateur introuvable"})");
  EXPECT_EQ(pin_login(no_pin, "12345678").body, R"({"error":"PIN non configure"})");
  EXPECT_EQ(pin_login(no_pin, "12345678").status, 401u);
  EXPECT_EQ(pin_login(locked_no_pin, "12345678").status, 429u);
  // An attempt on an account without a PIN is not counted as a miss.
  EXPECT_EQ(pin_lock(no_pin).first, 0);
}

TEST_F(Login, RightPinAfterMissesSignsInWithTheRowAsRead) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  // A PIN one digit short counts as a miss like any other.
  for (int i = 0; i < 3; ++i) pin_login(id, "1234567");
  const auto r = pin_login(id, "12345678");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["user"]["failed_pin_attempts"], 3);
  EXPECT_EQ(pin_lock(id).first, 0);
  const auto claims = auth::decode_token(*state().jwt_secret, r.json()["token"].get<std::string>(), clock->now());
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->role, "serveur");
}

// The PIN lock and the password are separate: a password sign-in works during the lock and leaves
// its count at 5.
TEST_F(Login, PinLockNeitherStopsNorEndsByPassword) {
  const auto id = test::add_staff(
      state(), {.name = "Ada", .role = "admin", .username = "ada", .password = "motdepasse1", .pin = "12345678"});
  set_pin_lock(id, 5, "'2999-01-01T00:00:00Z'");
  EXPECT_EQ(login("ada", "motdepasse1").status, 200u);
  EXPECT_EQ(pin_lock(id).first, 5);
}

// Twenty wrong PINs race for one account. Checking and counting must not let two requests act on
// the same old count, or more than five would get 401. The split of 5 and 15 holds whichever
// requests come first.
TEST_F(Login, ParallelWrongPinsNeverPassTheLimit) {
  const auto id = test::add_staff(state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  const auto port = server.port();
  std::vector<std::future<unsigned>> attempts;
  for (int i = 0; i < 20; ++i) {
    // launch::async gives each attempt its own thread; a deferred one would run at get() and
    // nothing would race. Each also opens its own connection.
    attempts.push_back(std::async(std::launch::async, [port, id] {
      test::HttpClient own(port);
      return own.send_json("POST", "/api/auth/pin-login", nlohmann::json{{"user_id", id}, {"pin", "00000000"}}).status;
    }));
  }
  int refused = 0;
  int locked = 0;
  for (auto& attempt : attempts) {
    const auto status = attempt.get();
    // A comparison adds 1 when true and 0 when false.
    refused += status == 401;
    locked += status == 429;
  }
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(locked, 15);
  EXPECT_EQ(pin_lock(id).first, 5);
}

TEST_F(Login, StaffListShowsActivePinUsersInByteOrder) {
  const auto& state = server.state();
  // Created in an order that differs from the expected one, so insertion order cannot pass for
  // sorting. By bytes, capitals come before small letters: Yann, Zoe, adam.
  const auto adam = test::add_staff(state, {.name = "adam", .role = "serveur", .pin = "12345678"});
  const auto zoe = test::add_staff(state, {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  const auto yann = test::add_staff(state, {.name = "Yann", .role = "admin", .pin = "12345678"});
  test::add_staff(state, {.name = "Sans PIN", .role = "admin"});
  test::add_staff(state, {.name = "Parti", .role = "caissier", .pin = "12345678", .active = false});
  const auto r = client.get("/api/auth/staff");
  ASSERT_EQ(r.status, 200u);
  // Comparing the whole body also pins the member order and the absence of other fields. Doubled
  // braces are how fmt writes a literal one.
  const auto expected = fmt::format(R"([{{"id":"{}","name":"Yann","role":"admin"}},)"
                                    R"({{"id":"{}","name":"Zoe","role":"serveur"}},)"
                                    R"({{"id":"{}","name":"adam","role":"serveur"}}])",
                                    yann, zoe, adam);
  EXPECT_EQ(r.body, expected);
}

}  // namespace
}  // namespace zel
