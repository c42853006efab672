/*
 * Follows a table's service through opening, approval and closing, over HTTP and with the roles
 * that may do each. An opening leaves the service pending or active depending on its attach mode,
 * approval makes a pending one active, and closing ends either and frees the table for the next.
 * The tests compare the reply with the stored row, the announced event and the activity log, so a
 * change to one of these usually has to be made in the others.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/floor_fixture.hpp"
#include "support/together.hpp"
#include "tables/service.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class TablesServices : public test::FloorTest {
 public:
  test::HttpResponse open(const std::string& table_id, const std::string& body, const std::string& role = "serveur") {
    return client.send_json("POST", "/api/tables/" + table_id + "/open-service", body, as(role));
  }
  // Sends an empty object, which is enough for approving and closing and opens a service in the
  // default mode.
  test::HttpResponse act(const std::string& table_id, const char* action, const std::string& role = "chef_service") {
    return client.send_json("POST", "/api/tables/" + table_id + "/" + action, "{}"s, as(role));
  }
  // The clock often stands still between two actions, so rowid settles equal times and keeps the
  // entries in the order they were written. Entries without a user show '-' because joining with
  // NULL would blank the whole line.
  std::vector<std::string> activity() {
    return test::sql_column(state(),
                            "SELECT action || ' ' || module || ' ' || COALESCE(user_id, '-') || ' ' || detail "
                            "FROM activity_log ORDER BY created_at, rowid");
  }
  // Builds the complete expected event, so a comparison also fails on an extra key.
  json service_event(const std::string& table_id, json data) {
    return {{"event", "table_service.updated"}, {"table_id", table_id}, {"data", std::move(data)}};
  }

  std::string zone = test::add_zone(state(), "Salle");
  test::TableRef table = test::add_table(state(), zone, "1");
};

TEST_F(TablesServices, OpeningFollowsTheModeOfTheBodyElseOfTheStoredSetting) {
  struct Case {
    const char* stored_settings;  // nullptr: no settings row
    std::string body;
    const char* mode;
    const char* status;
    bool join_code;
  };
  // The body's mode wins, then the stored setting, then code_required. A null mode counts as
  // absent, and a stored value that is unknown, of the wrong type or not JSON falls back without
  // an error. Only automatic starts active; only code_required and temporary_qr get a join code.
  const Case cases[] = {
      {nullptr, "{}", "code_required", "pending", true},
      {nullptr, R"({"attach_mode":null,"extra":1})", "code_required", "pending", true},
      {nullptr, R"({"attach_mode":"automatic"})", "automatic", "active", false},
      {nullptr, R"({"attach_mode":"staff_approval"})", "staff_approval", "pending", false},
      {nullptr, R"({"attach_mode":"temporary_qr"})", "temporary_qr", "pending", true},
      {R"({"digital_menu":{"attach_mode":"staff_approval"}})", "{}", "staff_approval", "pending", false},
      {R"({"digital_menu":{"attach_mode":"automatic"}})", R"({"attach_mode":"temporary_qr"})", "temporary_qr",
       "pending", true},
      {R"({"digital_menu":{"attach_mode":"Automatic"}})", "{}", "code_required", "pending", true},
      {R"({"digital_menu":{"attach_mode":3}})", "{}", "code_required", "pending", true},
      {R"({"digital_menu":"automatic"})", "{}", "code_required", "pending", true},
      {"pas du json", "{}", "code_required", "pending", true},
  };
  const auto waiter = user_of("serveur");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " over " + (c.stored_settings ? c.stored_settings : "no settings"));
    // The cases share one database, so without this a setting from an earlier case would decide a
    // later one.
    test::run_sql(state(), "DELETE FROM app_settings");
    if (c.stored_settings) test::store_settings(state(), c.stored_settings);
    // A new table each time, because a table with an open service refuses another. The body serves
    // as its number.
    const auto t = test::add_table(state(), zone, c.body);
    const auto r = open(t.id, c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto service = nlohmann::ordered_json::parse(r.body);
    std::vector<std::string> keys;
    for (const auto& item : service.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "table_id", "status", "attach_mode", "join_code", "join_attempts",
                                              "join_locked_until", "opened_by_user_id", "approved_by_user_id",
                                              "created_at", "activated_at", "closed_at"}));
    EXPECT_EQ(service["table_id"], t.id);
    EXPECT_EQ(service["attach_mode"], c.mode);
    EXPECT_EQ(service["status"], c.status);
    EXPECT_EQ(service["join_code"].is_string(), c.join_code);
    // The code is text and not a number, so leading zeros count among its four digits.
    if (c.join_code) {
      EXPECT_TRUE(std::regex_match(service["join_code"].get<std::string>(), std::regex("[0-9]{4}")));
    }
    EXPECT_EQ(service["join_attempts"], 0);
    EXPECT_EQ(service["opened_by_user_id"], waiter);
    EXPECT_EQ(service["created_at"], "2026-06-15T10:00:00+00:00");
    // The s suffix makes this compare text; two plain char pointers would be compared by address.
    // An automatic service is activated at the moment it is created, the others have no activation
    // time yet.
    EXPECT_EQ(service["activated_at"], c.status == "active"s ? service["created_at"] : nlohmann::ordered_json());
    for (const char* key : {"join_locked_until", "approved_by_user_id", "closed_at"}) {
      EXPECT_EQ(service[key], nullptr) << key;
    }
    // The event carries these three values and not the join code.
    EXPECT_EQ(events.take(), std::vector<json>{service_event(
                                 t.id, {{"attach_mode", c.mode}, {"status", c.status}, {"table_id", t.id}})});
    EXPECT_EQ(activity().back(), "table_service.opened tables " + waiter + " table " + t.id + ", mode " + c.mode);
    const auto board = client.get("/api/tables/" + t.id, as("serveur")).json();
    EXPECT_EQ(board["service_status"], c.status);
    // For the modes without a code both sides are null.
    EXPECT_EQ(board["service_join_code"], service["join_code"]);
  }
}

TEST_F(TablesServices, OpeningRefusals) {
  // Modes are matched exactly, and an empty one is an error, not a request for the default as null
  // is.
  for (const auto& mode : {"AUTOMATIC", "", " automatic"}) {
    const auto r = open(table.id, json{{"attach_mode", mode}}.dump());
    EXPECT_EQ(r.status, 400u) << mode;
    EXPECT_EQ(r.body, R"({"error":"mode d'attache invalide"})");
  }
  ASSERT_EQ(open(table.id, "{}").status, 200u);
  // The second body has an invalid mode and still gets the message about the open service, so that
  // check comes before the one on the mode.
  for (const auto& body : {"{}"s, R"({"attach_mode":"AUTOMATIC"})"s, R"({"attach_mode":"automatic"})"s}) {
    const auto r = open(table.id, body);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(r.body, R"({"error":"un service est deja ouvert (ou en attente) pour cette table"})");
  }
  // An unknown table is not answered with 404: the insert breaks the foreign key and the
  // database's error comes back as a 500.
  const auto unknown = open("inconnue", "{}");
  EXPECT_EQ(unknown.status, 500u);
  EXPECT_NE(unknown.body.find("FOREIGN KEY"), std::string::npos);
  EXPECT_EQ(client.send_json("POST", "/api/tables/" + table.id + "/open-service", R"({"attach_mode":5})"s).status,
            422u);
  // The only row, log entry and event are those of the one successful opening.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_services"), 1);
  EXPECT_EQ(activity().size(), 1u);
  EXPECT_EQ(events.take().size(), 1u);
}

TEST_F(TablesServices, ApprovalActivatesAPendingServiceOfAnyMode) {
  ASSERT_EQ(open(table.id, R"({"attach_mode":"code_required"})").status, 200u);
  // Puts the service under a join lock that lasts until 10:10. The approval at 10:01 must go
  // through all the same and leave both the count and the lock as they are.
  test::run_sql(state(), "UPDATE table_services SET join_attempts = 7, join_locked_until = '2026-06-15T10:10:00Z'");
  events.take();
  clock->advance(std::chrono::minutes(1));
  const auto r = act(table.id, "approve-service");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto service = r.json();
  EXPECT_EQ(service["status"], "active");
  EXPECT_EQ(service["activated_at"], "2026-06-15T10:01:00+00:00");
  EXPECT_EQ(service["approved_by_user_id"], user_of("chef_service"));
  EXPECT_EQ(service["join_attempts"], 7);
  EXPECT_EQ(service["join_locked_until"], "2026-06-15T10:10:00Z");
  EXPECT_EQ(events.take(),
            std::vector<json>{service_event(
                table.id, {{"attach_mode", "code_required"}, {"status", "active"}, {"table_id", table.id}})});
  EXPECT_EQ(activity().back(), "table_service.approved tables " + user_of("chef_service") + " " + table.id);

  // The same refusal covers a service already active, an unknown table and a table that never had
  // a service.
  for (const auto& id : {table.id, "inconnue"s, test::add_table(state(), zone, "2").id}) {
    const auto refused = act(id, "approve-service");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, R"({"error":"aucun service en attente pour cette table"})");
  }
  EXPECT_TRUE(events.take().empty());
  // One entry for the opening and one for the approval.
  EXPECT_EQ(activity().size(), 2u);
}

TEST_F(TablesServices, ClosingEndsTheStayAndTheNextOpeningStartsAnother) {
  ASSERT_EQ(open(table.id, R"({"attach_mode":"temporary_qr"})").status, 200u);
  // Kept to check later that closing does not wipe the code from the row.
  const auto code = sql_text("SELECT join_code FROM table_services");
  events.take();
  clock->advance(std::chrono::minutes(30));
  // The service is still pending here, as temporary_qr starts that way, so closing does not
  // require an approval first.
  const auto r = act(table.id, "close-service", "serveur");
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_EQ(events.take(), std::vector<json>{service_event(table.id, {{"status", "closed"}, {"table_id", table.id}})});
  // The first id is the table just closed: closing twice is an error, not a repeated success.
  for (const auto& id : {table.id, "inconnue"s}) {
    const auto refused = act(id, "close-service");
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body, R"({"error":"aucun service ouvert pour cette table"})");
  }
  ASSERT_EQ(open(table.id, R"({"attach_mode":"automatic"})").status, 200u);
  ASSERT_EQ(act(table.id, "close-service", "admin").status, 200u);
  // The first service was opened at 10:00 and the second at 10:30, so sorting by creation time is
  // unambiguous though both closed at 10:30. The automatic one has no code and shows '-'.
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT status || ' ' || COALESCE(join_code, '-') || ' ' || closed_at "
                             "FROM table_services ORDER BY created_at"),
            (std::vector<std::string>{"closed " + code + " 2026-06-15T10:30:00+00:00",
                                      "closed - 2026-06-15T10:30:00+00:00"}));
  EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables"), "libre");
  const auto log = activity();
  // Two openings and two closings; index 1 is the first closing, by the waiter.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "table_service.closed tables " + user_of("serveur") + " " + table.id);
}

TEST_F(TablesServices, OnlyFloorStaffOpenApproveAndClose) {
  for (const char* role : {"caissier", "chef_cuisine", "livreur"}) {
    for (const char* action : {"open-service", "approve-service", "close-service"}) {
      SCOPED_TRACE(std::string(role) + " " + action);
      // No service exists at this point, so approving or closing would give 400 to a permitted
      // role. The 403 shows that the role is checked first.
      const auto r = act(table.id, action, role);
      EXPECT_EQ(r.status, 403u);
      EXPECT_EQ(client.send_json("POST", "/api/tables/" + table.id + "/" + action, "{}"s).status, 401u);
    }
  }
  for (const char* role : {"serveur", "chef_service", "gerant", "admin"}) {
    SCOPED_TRACE(role);
    // Each role closes what it opened, or the next role's opening would be refused.
    EXPECT_EQ(act(table.id, "open-service", role).status, 200u);
    EXPECT_EQ(act(table.id, "close-service", role).status, 200u);
  }
}

TEST_F(TablesServices, ParallelOpeningsLeaveOneOpenService) {
  constexpr int kOpeners = 8;
  std::vector<unsigned> statuses(kOpeners);
  // Signed in once before the start, so the parallel callers only read these headers.
  const auto headers = as("serveur");
  test::start_together(kOpeners, [&](std::size_t i) {
    statuses[i] = server.client().send_json("POST", "/api/tables/" + table.id + "/open-service", "{}"s, headers).status;
  });
  // One caller wins and the other seven get the ordinary 400 for an open service, not a database
  // error. The losers leave no row and no event.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200u), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400u), kOpeners - 1);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM table_services"), 1);
  EXPECT_EQ(events.take().size(), 1u);
}

}  // namespace
}  // namespace zel
