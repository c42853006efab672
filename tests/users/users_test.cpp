/*
 * Tests the accounts API under /api/users and the permission rules behind it. The Users fixture
 * starts a server with one admin, Ada, and sends its create and update requests with her token.
 * The tests then compare the reply with the stored row, because several refusals must also leave
 * the database unchanged. The Permissions tests call the auth functions directly, first the matrix
 * by role, then the per-account overrides that take precedence over it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/permissions.hpp"
#include "db/statement.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using namespace std::string_literals;

class Users : public test::ServerFixture {
 protected:
  test::HttpResponse create(const nlohmann::json& body) { return client.send_json("POST", "/api/users", body, admin); }
  test::HttpResponse update(const std::string& id, const nlohmann::json& body) {
    return client.send_json("PATCH", "/api/users/" + id, body, admin);
  }
  // Reads one column of an account as text, with SQL NULL returned as the string NULL. The name is
  // pasted into the query rather than bound, so an expression such as length(pin_salt) works too;
  // it must only come from literals in the tests.
  std::string column(const std::string& id, const std::string& name) {
    auto c = state().pool->acquire();
    const auto sql = "SELECT COALESCE(CAST(" + name + " AS TEXT), 'NULL') AS v FROM users WHERE id = ?";
    return db::query_one(c.db(), sql.c_str(), db::column<std::string>("v"), id);
  }

  // admin_id has to stay above admin: members are initialised in declaration order and the token
  // is made from the id.
  std::string admin_id = test::add_staff(state(), {.name = "Ada", .role = "admin"});
  test::HeaderList admin = test::bearer(test::token_for(state(), admin_id));
};

TEST_F(Users, OnlyAdminsManageAccounts) {
  const auto gerant = test::new_staff_session(server.state(), "gerant");
  const std::pair<const char*, const char*> routes[] = {{"GET", "/api/users"},
                                                        {"POST", "/api/users"},
                                                        {"PATCH", "/api/users/x"},
                                                        {"GET", "/api/users/x/permissions"},
                                                        {"POST", "/api/users/x/permissions"}};
  // One body carries the fields of the different routes, so a refusal comes from the caller and
  // not from a missing field. The account x does not exist either, yet a gerant gets 403 rather
  // than 404: the role is checked before the account is looked up.
  const std::string body = R"({"name":"n","role":"serveur","permission_key":"k","allowed":true})";
  for (const auto& [method, path] : routes) {
    EXPECT_EQ(client.send_json(method, path, body).status, 401u) << method << path;
    const auto r = client.send_json(method, path, body, gerant);
    EXPECT_EQ(r.status, 403u) << method << path;
    EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
  }
}

// The accounts are added out of order to show both sort keys. Role comes first, which puts Bea
// (caissier) before Al (serveur), and the name then decides between Al and zed. The inactive zed
// is listed as well, with active given as the number 0 and not as a boolean.
TEST_F(Users, ListHoldsEveryAccountByRoleThenName) {
  test::add_staff(server.state(), {.name = "zed", .role = "serveur", .active = false});
  test::add_staff(server.state(), {.name = "Bea", .role = "caissier", .pin = "12345678"});
  test::add_staff(server.state(), {.name = "Al", .role = "serveur"});
  const auto r = client.get("/api/users", admin);
  ASSERT_EQ(r.status, 200u);
  std::vector<std::string> names;
  for (const auto& user : r.json()) {
    names.push_back(user["name"]);
    EXPECT_FALSE(user.contains("password_hash") || user.contains("pin_hash") || user.contains("pin_salt"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bea", "Al", "zed"}));
  EXPECT_EQ(r.json()[3]["active"], 0);
}

TEST_F(Users, CreateChecksThePin) {
  // A PIN needs at least eight ASCII digits, and 20 digits still pass. The last case is eight
  // Arabic-Indic digits: it is long enough both in characters and in bytes, so only a check for 0
  // to 9 refuses it.
  const std::pair<const char*, unsigned> cases[] = {
      {"12345678", 200},
      {"12345678901234567890", 200},
      {"1234567", 400},
      {"", 400},
      {"1234 5678", 400},
      {"1234567a", 400},
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", 400},
  };
  for (const auto& [pin, status] : cases) {
    const auto r = create({{"name", "Zoe"}, {"role", "serveur"}, {"pin", pin}});
    EXPECT_EQ(r.status, status) << pin;
    if (status == 400) {
      EXPECT_EQ(r.body, R"({"error":"le code PIN doit contenir au moins 8 chiffres"})");
    }
  }
  // Only the two accepted requests left a row, and both rows are called Zoe, so names need not be
  // unique.
  EXPECT_EQ(count("users WHERE name = 'Zoe'"), 2);
}

TEST_F(Users, CreateRefusesUnknownRolesAndStoresTheRest) {
  // Role names are compared with their case: Admin is unknown although admin exists.
  const auto refused = create({{"name", "Zoe"}, {"role", "Admin"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"role inconnu: Admin"})");

  // The body also carries active and failed_pin_attempts, which a creation ignores: the account
  // starts active with a count of 0, not with the false and 3 that were sent. An empty name is
  // accepted.
  const auto r = create({{"name", ""}, {"role", "livreur"}, {"active", false}, {"failed_pin_attempts", 3}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto user = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(user["name"], "");
  EXPECT_EQ(user["username"], nullptr);
  EXPECT_EQ(user["active"], 1);
  EXPECT_EQ(user["failed_pin_attempts"], 0);
  // The reply has exactly eight members, so a column added to it by mistake, such as a hash, fails
  // here.
  EXPECT_EQ(user.size(), 8u);
  EXPECT_EQ(column(user["id"], "password_hash"), "NULL");
  // Ada and the new account make two, so the refused request stored nothing. The log stays empty
  // because a creation is not logged.
  EXPECT_EQ(count("users"), 2);
  EXPECT_EQ(count("activity_log"), 0);
}

// Uniqueness is left to the database, so a duplicate gives a 500 whose text contains UNIQUE. The
// comparison respects case, so marie and Marie can coexist. A missing username is stored as NULL,
// and NULLs do not collide in a UNIQUE column, whereas an empty string is an ordinary value that
// only one account can hold.
TEST_F(Users, UsernamesAreUniqueExactlyAsStored) {
  EXPECT_EQ(create({{"name", "A"}, {"role", "gerant"}, {"username", "marie"}}).status, 200u);
  const auto taken = create({{"name", "B"}, {"role", "gerant"}, {"username", "marie"}});
  EXPECT_EQ(taken.status, 500u);
  EXPECT_NE(taken.json()["error"].get<std::string>().find("UNIQUE"), std::string::npos);
  EXPECT_EQ(create({{"name", "C"}, {"role", "gerant"}, {"username", "Marie"}}).status, 200u);
  EXPECT_EQ(create({{"name", "D"}, {"role", "serveur"}}).status, 200u);
  EXPECT_EQ(create({{"name", "E"}, {"role", "serveur"}}).status, 200u);
  EXPECT_EQ(create({{"name", "F"}, {"role", "serveur"}, {"username", ""}}).status, 200u);
  EXPECT_EQ(create({{"name", "G"}, {"role", "serveur"}, {"username", ""}}).status, 500u);
  // Ada plus A, C, D, E and F; the two refused requests, B and G, left nothing.
  EXPECT_EQ(count("users"), 6);
}

// Goes through sign-in instead of inspecting the hashes, which proves that creation and both login
// routes agree on how credentials are stored. The password login finds the account by username,
// the PIN login by id.
TEST_F(Users, CreatedCredentialsSignIn) {
  const auto r = create(
      {{"name", "Gil"}, {"role", "gerant"}, {"username", "gil"}, {"password", "secret123"}, {"pin", "87654321"}});
  ASSERT_EQ(r.status, 200u);
  const auto id = r.json()["id"].get<std::string>();
  EXPECT_EQ(column(id, "length(pin_salt)"), "36");
  EXPECT_EQ(client.send_json("POST", "/api/auth/login", R"({"username":"gil","password":"secret123"})"s).status, 200u);
  EXPECT_EQ(
      client.send_json("POST", "/api/auth/pin-login", nlohmann::json{{"user_id", id}, {"pin", "87654321"}}).status,
      200u);
}

TEST_F(Users, UpdateAppliesEverythingOrNothing) {
  const auto id = test::add_staff(server.state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  // The name and active fields are valid and only the PIN is too short. The checks below confirm
  // that the valid fields were not written ahead of the refusal.
  const auto refused = update(id, {{"name", "Zoe B"}, {"active", false}, {"new_pin", "123"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"le code PIN doit contenir au moins 8 chiffres"})");
  EXPECT_EQ(column(id, "name"), "Zoe");
  EXPECT_EQ(column(id, "active"), "1");

  // A PATCH does not change role or username: both are sent here, the request still succeeds, and
  // the account stays a serveur without a username.
  const auto r = update(id, {{"name", "Zoe B"}, {"active", false}, {"role", "admin"}, {"username", "zoe"}});
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["name"], "Zoe B");
  EXPECT_EQ(r.json()["active"], 0);
  EXPECT_EQ(r.json()["role"], "serveur");
  EXPECT_EQ(r.json()["username"], nullptr);

  // An empty object is a valid update that changes nothing and returns the account as it is. A
  // numeric active is refused with 422, although replies show that field as 0 or 1: requests must
  // send a boolean.
  EXPECT_EQ(update(id, nlohmann::json::object()).json()["name"], "Zoe B");
  EXPECT_EQ(client.send_json("PATCH", "/api/users/" + id, R"({"active":1})"s, admin).status, 422u);
}

TEST_F(Users, NewPinLiftsTheLockNewPasswordDoesNot) {
  const auto id = test::add_staff(server.state(), {.name = "Zoe", .role = "serveur", .pin = "12345678"});
  // Locks the account directly in the database, until a date far enough ahead that the lock cannot
  // run out during the test.
  sql("UPDATE users SET failed_pin_attempts = 5, locked_until = '2999-01-01T00:00:00Z' WHERE id = ?", id);
  ASSERT_EQ(update(id, {{"new_password", "motdepasse"}}).status, 200u);
  EXPECT_EQ(column(id, "failed_pin_attempts"), "5");
  EXPECT_NE(column(id, "password_hash"), "NULL");

  // The new PIN clears both the count and the lock, and the login that follows would still be
  // refused if either had only been cleared in the reply.
  const auto r = update(id, {{"new_pin", "11112222"}});
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["failed_pin_attempts"], 0);
  EXPECT_EQ(r.json()["locked_until"], nullptr);
  EXPECT_EQ(
      client.send_json("POST", "/api/auth/pin-login", nlohmann::json{{"user_id", id}, {"pin", "11112222"}}).status,
      200u);
}

TEST_F(Users, UpdateOfAnUnknownAccountIs404) {
  // The empty update matters here: with nothing to write, the 404 has to come from looking for the
  // account and not from a failed write.
  for (const auto& body : {nlohmann::json::object(), nlohmann::json{{"new_password", "motdepasse"}}}) {
    const auto r = update("inconnu", body);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, R"({"error":"utilisateur introuvable"})");
  }
}

// Nothing stops an admin from disabling the account they are using, even when it is the only
// admin, as Ada is here.
TEST_F(Users, AnAdminMayDeactivateThemselves) {
  ASSERT_EQ(update(admin_id, {{"active", false}}).status, 200u);
  EXPECT_EQ(client.get("/api/users", admin).status, 401u);  // the session ends with the account
}

TEST_F(Users, PermissionOverridesAreUpsertedAndLogged) {
  const auto& state = server.state();
  const auto waiter = test::add_staff(state, {.name = "Zoe", .role = "serveur"});
  const auto manager = test::add_staff(state, {.name = "Gil", .role = "gerant", .username = "gil"});
  const auto path = "/api/users/" + waiter + "/permissions";
  // Reading overrides does not check that the account exists: an unknown id gives the same empty
  // list as an account without overrides.
  EXPECT_EQ(client.get(path, admin).body, "[]");
  EXPECT_EQ(client.get("/api/users/inconnu/permissions", admin).body, "[]");

  const auto set = client.send_json("POST", path, R"({"permission_key":"payments.create","allowed":true})"s, admin);
  EXPECT_EQ(set.status, 200u);
  EXPECT_EQ(set.body, R"({"ok":true})");
  EXPECT_EQ(client.get(path, admin).body, R"([{"permission_key":"payments.create","allowed":1}])");
  EXPECT_TRUE(auth::has_permission(state.pool->acquire().db(), waiter, auth::Role::Serveur, "payments.create"));

  // The same key is sent again with the opposite value. The list still has one entry, now 0, so
  // the second request replaced the first instead of adding to it.
  client.send_json("POST", path, R"({"permission_key":"payments.create","allowed":false})"s, admin);
  EXPECT_EQ(client.get(path, admin).body, R"([{"permission_key":"payments.create","allowed":0}])");
  EXPECT_FALSE(auth::has_permission(state.pool->acquire().db(), waiter, auth::Role::Serveur, "payments.create"));

  // Keys are not checked against a list of known permissions, so an invented one is stored and
  // logged.
  EXPECT_EQ(client
                .send_json("POST", "/api/users/" + manager + "/permissions",
                           R"({"permission_key":"cle.inventee","allowed":true})"s, admin)
                .status,
            200u);
  EXPECT_EQ(client.send_json("POST", path, R"({"permission_key":"x","allowed":1})"s, admin).status, 422u);

  // The log names the target by username when it has one (gil) and otherwise by id, as for the
  // waiter. Each accepted change has its own line, even when it replaced an earlier one, and the
  // 422 left none. Entries created at the same instant are kept in insertion order by rowid.
  auto c = state.pool->acquire();
  const auto details = db::query_all(
      c.db(),
      "SELECT detail FROM activity_log WHERE action = 'user.permission_changed' AND module = 'utilisateurs' "
      "AND user_id = ? AND device IS NULL ORDER BY created_at, rowid",
      db::column<std::string>("detail"), admin_id);
  EXPECT_EQ(details, (std::vector<std::string>{waiter + " : payments.create = true",
                                               waiter + " : payments.create = false", "gil : cle.inventee = true"}));
}

// Unlike PATCH, this route does not look the account up first, so an unknown id ends in a 500 from
// the database instead of a 404. The log entry must not survive the failed override, hence the
// second count.
TEST_F(Users, OverrideForAnUnknownAccountIsRefusedByTheDatabase) {
  const auto r =
      client.send_json("POST", "/api/users/inconnu/permissions", R"({"permission_key":"k","allowed":true})"s, admin);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(count("permissions_overrides"), 0);
  EXPECT_EQ(count("activity_log"), 0);
}

// Samples the built-in matrix without a database. An admin holds even a key that does not exist,
// while the other roles hold only what is listed for them. Keys respect case: a gerant has
// orders.cancel but not Orders.cancel.
TEST(Permissions, MatrixByRole) {
  using auth::Role;
  const std::tuple<Role, const char*, bool> cases[] = {
      {Role::Admin, "anything.at.all", true},       {Role::Gerant, "orders.cancel", true},
      {Role::Gerant, "users.manage_staff", true},   {Role::Gerant, "delivery.manage", false},
      {Role::Gerant, "Orders.cancel", false},       {Role::ChefCuisine, "orders.create", false},
      {Role::ChefService, "tables.reassign", true}, {Role::ChefService, "payments.create", false},
      {Role::Serveur, "orders.edit_own", true},     {Role::Serveur, "payments.create", false},
      {Role::Caissier, "payments.create", true},    {Role::Caissier, "orders.discount", false},
      {Role::Livreur, "orders.create", false},      {Role::Livreur, "delivery.manage", false},
      {Role::Admin, "printers.manage", true},       {Role::Gerant, "printers.manage", false},
  };
  for (const auto& [role, key, granted] : cases) {
    EXPECT_EQ(auth::role_has_permission(role, key), granted) << auth::role_text(role) << " " << key;
  }
}

TEST(Permissions, AnOverrideDecidesForEveryRoleAndAFailedReadFallsBackToTheMatrix) {
  test::TestServer server;
  const auto& state = server.state();
  const auto admin = test::add_staff(state, {.name = "Ada", .role = "admin"});
  const auto driver = test::add_staff(state, {.name = "Lou", .role = "livreur"});
  // One override takes a right away from an admin, who would otherwise hold every key, and the
  // other gives a livreur a right the matrix denies. The two checks on keys without an override
  // show that the matrix still decides those.
  test::run_sql(state,
                "INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES "
                "('o1', ?, 'orders.cancel', 0), ('o2', ?, 'delivery.manage', 1)",
                admin, driver);
  EXPECT_FALSE(auth::has_permission(state.pool->acquire().db(), admin, auth::Role::Admin, "orders.cancel"));
  EXPECT_TRUE(auth::has_permission(state.pool->acquire().db(), admin, auth::Role::Admin, "day.close"));
  EXPECT_TRUE(auth::has_permission(state.pool->acquire().db(), driver, auth::Role::Livreur, "delivery.manage"));
  EXPECT_FALSE(auth::has_permission(state.pool->acquire().db(), driver, auth::Role::Livreur, "orders.create"));

  // Without the table the override query fails. Both answers then flip back to the matrix: the
  // admin regains orders.cancel and the livreur loses delivery.manage.
  test::run_sql(state, "DROP TABLE permissions_overrides");
  EXPECT_TRUE(auth::has_permission(state.pool->acquire().db(), admin, auth::Role::Admin, "orders.cancel"));
  EXPECT_FALSE(auth::has_permission(state.pool->acquire().db(), driver, auth::Role::Livreur, "delivery.manage"));
}

TEST_F(Users, APasswordMustBeWhatBcryptReadsWhole) {
  const auto login = [&](const std::string& password) {
    return client.send_json("POST", "/api/auth/login", nlohmann::json{{"username", "bob"}, {"password", password}});
  };
  // bcrypt stops at a NUL byte: "secret12\0x" would otherwise be the password "secret12".
  const std::pair<std::string, std::string> refused[] = {
      {"", R"({"error":"le mot de passe ne doit pas etre vide"})"},
      {"secret12\0x"s, R"({"error":"le mot de passe ne doit pas contenir de caractere nul"})"},
  };
  const auto id = create({{"name", "Bob"}, {"role", "gerant"}, {"username", "bob"}, {"password", "secret12"}})
                      .json()["id"]
                      .get<std::string>();
  // bcrypt salts each hash, so hashing even the same password again would give another text.
  // Comparing the stored hash at the end therefore detects any rewrite.
  const auto hash = column(id, "password_hash");
  for (const auto& [password, message] : refused) {
    SCOPED_TRACE(nlohmann::json(password).dump());
    const auto made = create({{"name", "Eve"}, {"role", "gerant"}, {"username", "eve"}, {"password", password}});
    EXPECT_EQ(made.status, 400u);
    EXPECT_EQ(made.body, message);
    // The valid new name travels with the refused password, and must not be saved without it.
    const auto changed = update(id, {{"name", "Robert"}, {"new_password", password}});
    EXPECT_EQ(changed.status, 400u);
    EXPECT_EQ(changed.body, message);
    EXPECT_EQ(login(password).status, 401u);
  }
  EXPECT_EQ(count("users WHERE username = 'eve'"), 0);
  EXPECT_EQ(column(id, "name"), "Bob");
  EXPECT_EQ(column(id, "password_hash"), hash);
  EXPECT_EQ(login("secret12").status, 200u);
}

// bcrypt reads 72 bytes: two longer passwords alike in them would open the same account.
TEST_F(Users, ANewPasswordHasEightCharactersAndAtMost72Bytes) {
  const std::string too_short = R"({"error":"le mot de passe doit contenir au moins 8 caracteres"})";
  const std::string too_long = R"({"error":"le mot de passe ne doit pas depasser 72 octets"})";
  std::string accents;  // 36 code points of two bytes each
  for (int i = 0; i < 36; ++i) accents += "\u00e9";
  const std::pair<std::string, std::string> cases[] = {
      {"sept777", too_short},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", too_short},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", ""},
      {std::string(72, 'a'), ""},
      {accents, ""},
      {std::string(73, 'a'), too_long},
      {accents + "a", too_long},
  };
  // Numbers the usernames so that accepted accounts do not collide. It grows only on success, so a
  // refused attempt leaves its name free for the next case; the final count would be wrong if a
  // refusal had stored a row.
  int made_count = 0;
  for (const auto& [password, refusal] : cases) {
    SCOPED_TRACE(password);
    const auto made = create({{"name", "Eve"},
                              {"role", "gerant"},
                              {"username", "eve" + std::to_string(made_count)},
                              {"password", password}});
    if (refusal.empty()) {
      ASSERT_EQ(made.status, 200u) << made.body;
      ++made_count;
      const auto id = made.json()["id"].get<std::string>();
      // The same password is sent as new_password to show that an update accepts the same limits
      // as a creation.
      EXPECT_EQ(update(id, {{"new_password", password}}).status, 200u);
    } else {
      EXPECT_EQ(made.status, 400u);
      EXPECT_EQ(made.body, refusal);
    }
  }
  EXPECT_EQ(count("users WHERE username LIKE 'eve%'"), made_count);
}

}  // namespace
}  // namespace zel
