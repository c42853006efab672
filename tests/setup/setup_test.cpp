/*
 * Drives the setup routes over HTTP and compares three results of each action: the reply, the
 * wizard row left in the settings, and the events published. Refusals are checked on the same
 * three, so a request that answers with an error but still writes or announces something fails the
 * test. The fixture holds the server and client, and its helpers supply headers for a role and
 * read back the row and the events.
 */
#include <gtest/gtest.h>

#include "settings/store.hpp"
#include "setup/wizard.hpp"
#include "support/replies.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class SetupApi : public test::ServerFixture {
 protected:
  test::HeaderList as(const std::string& role) { return staff_member(role).headers; }
  // Reads the stored text without going through the routes. An empty result means no row exists,
  // which the state route cannot show because it answers with the default in that case.
  std::optional<std::string> wizard_row() {
    auto c = state().pool->acquire();
    return settings::read_value(c.db(), setup::kWizardKey);
  }
  // Turns events into their full text, so a comparison covers the envelope, such as the null
  // table_id, as well as the data.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& event : take_events()) out.push_back(event.to_text());
    return out;
  }
  // The default body is an empty JSON object; tests that pass "" send no content at all.
  test::HttpResponse post(const std::string& path, const test::HeaderList& headers, const std::string& body = "{}") {
    return client.send_json("POST", path, body, headers);
  }
};

using test::kForbidden;
using test::kWizardStart;

TEST_F(SetupApi, NeedsAdminWhileNoAccountExistsAtAll) {
  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":true})");
  // An inactive account is enough to turn the answer to false: the question is whether any account
  // exists, not whether someone can sign in.
  test::add_staff(state(), {.name = "Ancien", .role = "serveur", .active = false});
  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":false})");
}

TEST_F(SetupApi, WizardProgressThroughItsRoutes) {
  const auto admin = as("admin");
  const auto r = client.get("/api/setup/state", admin);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, kWizardStart);
  // Reading the state returned the default without storing it.
  EXPECT_FALSE(wizard_row());

  // Step 3 is recorded and the current step becomes 3 + 1 = 4. The unknown field "other" is
  // ignored and does not reach the stored state.
  EXPECT_EQ(post("/api/setup/step", admin, R"({"step":3,"other":1})").body,
            R"({"completed":false,"completed_steps":[3],"current_step":4})");
  EXPECT_EQ(events(),
            std::vector<std::string>{R"({"event":"setup.step.completed","table_id":null,"data":{"step":3}})"});
  EXPECT_EQ(post("/api/setup/complete", admin, "").body,
            R"({"completed":true,"completed_steps":[3],"current_step":4})");
  // A manager may read the progress, though the refusals below show that he may not change it. The
  // reply is the stored text, byte for byte.
  EXPECT_EQ(client.get("/api/setup/state", as("gerant")).body, *wizard_row());
  EXPECT_EQ(post("/api/setup/reset", admin, "").body, kWizardStart);
  // Puts progress back after the reset, so that the start route has something to erase.
  post("/api/setup/step", admin, R"({"step":1})");
  EXPECT_EQ(post("/api/setup/start", admin, "").body, kWizardStart);
  EXPECT_EQ(wizard_row(), kWizardStart);
  EXPECT_EQ(count("activity_log"), 0);
}

// The value is the largest signed 64-bit integer. It passes the body reader, but its successor
// would overflow, so the step is refused with 400. One more, 9223372036854775808, no longer fits
// and gives 422 in the test below.
TEST_F(SetupApi, TheLargestStepIsRefused) {
  const auto r = post("/api/setup/step", as("admin"), R"({"step":9223372036854775807})");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, R"({"error":"etape invalide"})");
  EXPECT_FALSE(wizard_row());
  EXPECT_TRUE(events().empty());
}

TEST_F(SetupApi, WizardRefusals) {
  const auto manager = as("gerant");
  // A manager is known but lacks the role, while a request without a token is not known at all:
  // hence the forbidden body for one and 401 for the other.
  for (const char* path : {"/api/setup/start", "/api/setup/complete", "/api/setup/reset"}) {
    EXPECT_EQ(post(path, manager).body, kForbidden) << path;
    EXPECT_EQ(post(path, {}).status, 401u) << path;
  }
  EXPECT_EQ(post("/api/setup/step", manager, R"({"step":2})").body, kForbidden);
  EXPECT_EQ(client.get("/api/setup/state").status, 401u);
  // The body reader answers first, whatever the caller.
  for (const char* body : {R"({"step":2.0})", R"({"step":"2"})", "{}", R"({"step":9223372036854775808})"}) {
    const auto r = post("/api/setup/step", {}, body);
    EXPECT_EQ(r.status, 422u) << body;
  }
  // This call does not go through send_json, and the server answers 415 before it considers the
  // body or the missing token.
  EXPECT_EQ(client.request("POST", "/api/setup/step", R"({"step":2})").status, 415u);
  EXPECT_FALSE(wizard_row());
  EXPECT_TRUE(events().empty());
}

// A token is only as good as its account: the account is judged first, then the role, both before
// the step itself.
TEST_F(SetupApi, AStepFromAnAccountThatNoLongerHoldsItsTokenRecordsNothing) {
  struct Case {
    const char* name;
    const char* role;
    // Null leaves the account as it was created.
    const char* change;  // to the caller's row, before the step
    const char* body;
    unsigned status;
  };
  // The fourth case would give 403 if the role were judged first, and the last would give 400 if
  // the step were. Each therefore fixes one place in the order.
  const std::vector<Case> cases = {
      {"deactivated", "admin", "UPDATE users SET active = 0 WHERE id = ?", R"({"step":2})", 401},
      {"given another role", "admin", "UPDATE users SET role = 'gerant' WHERE id = ?", R"({"step":2})", 401},
      {"deleted", "admin", "DELETE FROM users WHERE id = ?", R"({"step":2})", 401},
      {"a deactivated manager", "gerant", "UPDATE users SET active = 0 WHERE id = ?", R"({"step":2})", 401},
      {"a manager with the largest step", "gerant", nullptr, R"({"step":9223372036854775807})", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = test::add_staff(server.state(), {.name = c.name, .role = c.role});
    // The token is issued before the row changes, so it was valid when made and only the change
    // can invalidate it.
    const auto headers = test::bearer(test::token_for(server.state(), id));
    if (c.change) test::run_sql(server.state(), c.change, id);
    const auto r = post("/api/setup/step", headers, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.status == 401 ? R"({"error":"non autorise"})" : kForbidden);
  }
  EXPECT_FALSE(wizard_row());
  EXPECT_TRUE(events().empty());
}

TEST_F(SetupApi, GenerateTablesReplyAndDefaults) {
  // The prefix and the seats are left out to show their defaults, T and 4. The spaces around the
  // zone name are trimmed before it is stored.
  const auto r = post("/api/setup/generate-tables", as("admin"), R"({"zone_name":" Terrasse ","count":3,"floor":2})");
  ASSERT_EQ(r.status, 200u);
  const auto reply = r.json();
  // The zone id is not known beforehand, so the expected text is built around the one received;
  // the comparison then proves that the reply has no other field.
  EXPECT_EQ(r.body, json({{"tables_created", 3}, {"zone_id", reply["zone_id"]}}).dump());
  EXPECT_EQ(sql_text("SELECT name FROM table_zones WHERE id = ?", reply["zone_id"].get<std::string>()), "Terrasse");
  EXPECT_EQ(sql_text("SELECT group_concat(number || ':' || seats) FROM restaurant_tables"), "T01:4,T02:4,T03:4");
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(SetupApi, GenerateTablesRefusals) {
  const auto admin = as("admin");
  struct Case {
    test::HeaderList headers;
    const char* body;
    unsigned status;
  };
  // Counts 0 and 201 lie just outside the range and give 400. Numbers written as 4.0 or 4e0 are
  // not integers and give 422. An explicit null is refused too, although leaving seats or prefix
  // out is accepted. The faulty body without a token answers 422, so the body is read before the
  // caller is checked.
  const Case cases[] = {
      {admin, R"({"zone_name":"Z","count":0})", 400},
      {admin, R"({"zone_name":"Z","count":201})", 400},
      {admin, R"({"zone_name":"Z","count":4.0})", 422},
      {admin, R"({"zone_name":"Z","count":2,"seats":null})", 422},
      {admin, R"({"zone_name":"Z","count":2,"prefix":null})", 422},
      {admin, R"({"zone_name":"Z","count":2,"seats":4e0})", 422},
      {admin, R"({"count":2})", 422},
      {{}, R"({"zone_name":"Z","count":2,"seats":null})", 422},
      {{}, R"({"zone_name":"Z","count":2})", 401},
      {as("gerant"), R"({"zone_name":"Z","count":2})", 403},
  };
  for (const auto& c : cases) {
    const auto r = post("/api/setup/generate-tables", c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.status == 400) {
      // The raw string needs the delimiter j because the message itself contains a parenthesis
      // followed by a quote, which would end a plain one.
      EXPECT_EQ(r.body, R"j({"error":"nombre de tables invalide (1 a 200)"})j");
    }
  }
  EXPECT_EQ(count("table_zones"), 0);
}

}  // namespace
}  // namespace zel
