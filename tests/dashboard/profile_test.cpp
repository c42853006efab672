/*
 * Exercises reading and choosing the establishment profile at /api/dashboard/profile, a choice
 * that can be made once. The profile lives as JSON text in one app_settings row; besides the
 * replies, the tests look at that row and at the activity log directly, to see that a refused
 * choice leaves both alone. Replies are mostly compared as text, with stamps taken from the
 * fixture's clock. Cases that need a fresh start delete or overwrite the row first.
 */
#include <gtest/gtest.h>

#include "support/events.hpp"
#include "support/report_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// What a read answers while no usable row is stored; the two null stamps go with a profile nobody
// has chosen yet.
constexpr const char* kDefaultProfile =
    R"({"custom_activities":[],"profile":"OTHER","profile_version":1,"selected_at":null,"updated_at":null})";
constexpr const char* kAlreadySet =
    R"({"error":"le profil d'etablissement a deja ete configure a l'installation et ne peut plus etre change"})";
constexpr const char* kInvalid = R"({"error":"profil d'etablissement invalide"})";

class DashboardProfile : public test::ReportFixture {
 protected:
  test::HttpResponse select(const std::string& body, const test::HeaderList& headers) {
    return client.send_json("POST", "/api/dashboard/profile", body, headers);
  }
  test::HttpResponse select(const std::string& body) { return select(body, admin); }
  // Puts any text in the row, past the checks of the endpoint. No cache is dropped here, so the
  // reads that follow rely on the server looking at the row again.
  void store(const std::string& text) {
    sql("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('establishment_profile', ?, 't')", text);
  }
  // Gives "no row" when nothing is stored, which the tests use to show that nothing was written.
  std::string stored() { return sql_text("SELECT value FROM app_settings WHERE key = 'establishment_profile'"); }
  std::string selections() {
    return sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'dashboard.profile_selected'");
  }
  // Initialised after the base fixture, whose clock it needs. That clock has to stand still during
  // a test for the stamps in the replies to match.
  const std::string now = to_rfc3339(clock->now());
};

TEST_F(DashboardProfile, EveryRoleReadsTheDefaultBeforeAnySelection) {
  for (const auto* role : {"admin", "gerant", "serveur", "caissier", "chef_cuisine", "chef_service", "livreur"}) {
    SCOPED_TRACE(role);
    const auto reply = get("/api/dashboard/profile", test::new_staff_session(server.state(), role));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, kDefaultProfile);
  }
  EXPECT_EQ(get("/api/dashboard/profile", {}).status, 401u);
  // Reading hands out the default without saving it.
  EXPECT_EQ(stored(), "no row");
}

TEST_F(DashboardProfile, TheFirstSelectionIsStoredAndLogged) {
  const auto reply = select(R"({"profile":"PIZZERIA"})");
  EXPECT_EQ(reply.status, 200u);
  const auto expected = R"({"custom_activities":[],"profile":"PIZZERIA","profile_version":1,"selected_at":")" + now +
                        R"(","updated_at":")" + now + R"("})";
  EXPECT_EQ(reply.body, expected);
  EXPECT_EQ(get("/api/dashboard/profile", admin).body, expected);
  // In SQL, || with a NULL operand gives NULL, so without IFNULL the absent detail would blank out
  // the whole text.
  EXPECT_EQ(sql_text("SELECT user_id || ' ' || module || ' ' || IFNULL(detail, 'null') FROM activity_log "
                     "WHERE action = 'dashboard.profile_selected'"),
            admin_id + " dashboard null");

  // Once only, the same profile included; the value check still comes first.
  struct Case {
    const char* body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"profile":"PIZZERIA"})", kAlreadySet},
      {R"({"profile":"BAKERY","custom_activities":["a"]})", kAlreadySet},
      {R"({"profile":"pizzeria"})", kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto again = select(c.body);
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(again.body, c.error);
  }
  EXPECT_EQ(get("/api/dashboard/profile", admin).body, expected);
  // The three refusals left no entry of their own in the log.
  EXPECT_EQ(selections(), "1");
}

TEST_F(DashboardProfile, RefusedSelectionsWriteNothing) {
  struct Case {
    const char* name;
    std::string body;
    test::HeaderList headers;
    unsigned status;
    std::string error;
  };
  const auto gerant = test::new_staff_session(server.state(), "gerant");
  // Sixty-five entries, one above the limit of 64; the comma goes before all but the first.
  const std::string words = [] {
    std::string list;
    for (int i = 0; i < 65; ++i) list += std::string(i ? "," : "") + "\"w\"";
    return list;
  }();
  // The first two bodies are valid, so it is the caller who is refused: 401 without a session, 403
  // for a manager. Profiles are matched exactly, and a leading blank or another case is enough to
  // fail. Two of the errors contain a parenthesis followed by a quote, which would end a plain raw
  // string, hence the delimiter x.
  const std::vector<Case> cases = {
      {"no token", R"({"profile":"PIZZERIA"})", {}, 401, R"({"error":"non autorise"})"},
      {"manager", R"({"profile":"PIZZERIA"})", gerant, 403, R"({"error":"action non autorisee pour ce role"})"},
      {"lower case", R"({"profile":"pizzeria"})", admin, 400, kInvalid},
      {"leading blank", R"({"profile":" PIZZERIA"})", admin, 400, kInvalid},
      {"unknown word", R"({"profile":"CAFE"})", admin, 400, kInvalid},
      {"too many words", R"({"profile":"OTHER","custom_activities":[)" + words + "]}", admin, 400,
       R"x({"error":"trop d'activites (64 au plus)"})x"},
      {"word too long", R"({"profile":"OTHER","custom_activities":[")" + std::string(101, 'a') + "\"]}", admin, 400,
       R"x({"error":"texte trop long : custom_activities (100 caracteres au plus)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = select(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.error);
  }
  // A missing profile, an activity that is not text, and broken JSON. Just the class of the status
  // is held, 4xx, not the exact code or the wording.
  for (const auto* body : {R"({"custom_activities":[]})", R"({"profile":"OTHER","custom_activities":[1]})", "["}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(select(body).status / 100, 4u);
  }
  EXPECT_EQ(stored(), "no row");
  EXPECT_EQ(selections(), "0");
}

TEST_F(DashboardProfile, ActivitiesAreStoredAsSentWithAnyProfile) {
  for (const auto* profile : {"OTHER", "BAKERY"}) {
    SCOPED_TRACE(profile);
    // Without this the second profile would be refused, as the first one is already set.
    sql("DELETE FROM app_settings WHERE key = 'establishment_profile'");
    const auto reply =
        select(std::string(R"({"profile":")") + profile + R"(","custom_activities":["takeaway","marche du soir"]})");
    EXPECT_EQ(reply.status, 200u);
    // The same words in the same order; a list of two plain strings builds a JSON array here, not
    // an object.
    EXPECT_EQ(json::parse(stored())["custom_activities"], json({"takeaway", "marche du soir"}));
  }
}

TEST_F(DashboardProfile, WhatAStoredRowReadsAsAndWhatASelectionMakesOfIt) {
  // Builds the text expected after a SNACK selection. Keys are written in alphabetical order, so
  // `more` suits a key that sorts between custom_activities and profile, such as note.
  const auto snack = [&](const std::string& more) {
    return R"({"custom_activities":[],)" + more + R"("profile":"SNACK","profile_version":1,"selected_at":")" + now +
           R"(","updated_at":")" + now + R"("})";
  };
  struct Case {
    const char* name;
    const char* stored;
    std::string read;
    std::string after;  // the stored text after a selection; the same as before when refused
  };
  // A null selected_at leaves the choice open, while 5, which is no time stamp, already closes it.
  // Text that is not a JSON object reads as the default and is replaced whole. An object is read
  // back as it stands, without defaults filled in, and keeps its other keys after a selection.
  const std::vector<Case> cases = {
      {"not JSON", "{profil", kDefaultProfile, snack("")},
      {"JSON but no object", "[1,2]", kDefaultProfile, snack("")},
      {"null", "null", kDefaultProfile, snack("")},
      {"another key stays", R"({"note":"x","selected_at":null})", R"({"note":"x","selected_at":null})",
       snack(R"("note":"x",)")},
      {"selected at a number", R"({"selected_at":5})", R"({"selected_at":5})", R"({"selected_at":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.stored);
    EXPECT_EQ(get("/api/dashboard/profile", admin).body, c.read);
    const auto reply = select(R"({"profile":"SNACK"})");
    // An `after` equal to `stored` marks the refused case. The std::string on the left makes this
    // a comparison of text, not of pointers.
    EXPECT_EQ(reply.status, c.after == c.stored ? 400u : 200u) << reply.body;
    EXPECT_EQ(stored(), c.after);
  }
}

TEST_F(DashboardProfile, OfSelectionsAtOnceExactlyOneWins) {
  const char* profiles[] = {"RESTAURANT", "PIZZERIA", "FAST_FOOD", "COFFEE_SHOP", "BAKERY", "SNACK", "OTHER", "OTHER"};
  // Eight clients post together. If checking and writing were separate steps, two of them could
  // both find no profile and both succeed; one 200, seven refusals and a single log entry are
  // expected.
  const auto replies = test::at_once(server.port(), 8, [&](test::HttpClient& own, int i) {
    return own.send_json("POST", "/api/dashboard/profile", std::string(R"({"profile":")") + profiles[i] + "\"}", admin);
  });
  int won = 0;
  for (const auto& reply : replies) {
    if (reply.status == 200u) {
      ++won;
      // The stored profile has to be the winner's, not one written over it by a later sender.
      EXPECT_EQ(reply.json()["profile"], json::parse(stored())["profile"]);
    } else {
      EXPECT_EQ(reply.body, kAlreadySet);
    }
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(selections(), "1");
}

}  // namespace
}  // namespace zel
