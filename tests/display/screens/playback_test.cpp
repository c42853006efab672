/*
 * Checks the playback of a screen: start, stop, pause and resume for staff with the right to use
 * them, and the two calls a display page makes without login. SetUp stores screen 's', and state()
 * sums up the columns that playback may change. A control must set its columns, move updated_at
 * and announce an event, with start and stop also written to the activity log. The page's report
 * of what is on air changes the current content only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/screens/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class Playback : public test::ScreenFixture {
 protected:
  void SetUp() override { screen("s"); }
  std::string state() {
    return sql_text(
        "SELECT status || '|' || paused || '|' || COALESCE(current_content_id, 'NULL') || '|' || updated_at "
        "FROM display_screens WHERE id = 's'");
  }
  std::vector<std::string> activity() {
    return rows("SELECT action || '|' || module || '|' || detail || '|' || user_id FROM activity_log ORDER BY rowid");
  }
};

constexpr const char* kPlaybackNow = "2026-03-07T12:00:00+00:00";

// Whatever the state before; each change answers the row, logs start and stop, and announces.
TEST_F(Playback, EachControlSetsItsColumnsLogsAndAnnounces) {
  struct Case {
    std::string before;  // status, paused, current content
    std::string action;
    std::string after;
    bool logged;
  };
  // Start clears the pause but keeps the current content, while stop clears both. Pause and resume
  // touch only the paused flag here: a stopped screen can be paused and remains 'arrete'.
  // Repeating a control is no special case, so starting a running screen is logged again.
  const std::vector<Case> cases = {
      {"'arrete', 1, 'c1'", "start", "diffusion|0|c1", true},
      {"'diffusion', 0, 'c1'", "start", "diffusion|0|c1", true},
      {"'diffusion', 1, 'c1'", "stop", "arrete|0|NULL", true},
      {"'arrete', 0, NULL", "stop", "arrete|0|NULL", true},
      {"'arrete', 0, NULL", "pause", "arrete|1|NULL", false},
      {"'diffusion', 1, 'c1'", "resume", "diffusion|0|c1", false},
      {"'diffusion', 0, 'c1'", "resume", "diffusion|0|c1", false},
  };
  const auto [chef_id, chef] = staff_member("chef_service");
  sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES ('o', ?, 'display.start_stop', "
      "1)",
      chef_id);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " from " + c.before);
    // The log and the screen are rebuilt so that each case sees only its own entries. The label
    // 'Bar' is what the log must give as detail.
    sql("DELETE FROM activity_log; DELETE FROM display_screens;"
        "INSERT INTO display_screens (id, monitor_name, label, status, paused, current_content_id, created_at, "
        "updated_at) VALUES ('s', 'HDMI-1', 'Bar', " +
        c.before + ", 't0', 't0')");
    events();
    const auto r = send("POST", "/api/displays/s/" + c.action, "", chef);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(state(), c.after + "|" + kPlaybackNow);
    // The reply is compared with the first two parts of the expected state, cut at the second bar:
    // in 'diffusion|0|c1' the bars are at 9 and 11, so the first 11 characters, 'diffusion|0',
    // remain.
    EXPECT_EQ(r.json()["status"].get<std::string>() + "|" + std::to_string(r.json()["paused"].get<int>()),
              c.after.substr(0, c.after.find('|', c.after.find('|') + 1)));
    // Start and stop need their own past forms, whereas pause and resume just take a d.
    const std::string name = c.action == "start" ? "started" : c.action == "stop" ? "stopped" : c.action + "d";
    EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"display.playback.)" + name +
                                                 R"(","table_id":null,"data":{"screen_id":"s"}})"});
    const std::vector<std::string> logged = {"display.playback_" + name + "|display|Bar|" + chef_id};
    EXPECT_EQ(activity(), c.logged ? logged : std::vector<std::string>{});
  }
}

TEST_F(Playback, TheStartStopRightComesFromTheRoleOrAnOverride) {
  struct Case {
    std::string role;
    std::optional<int> allowed;
    unsigned status;
  };
  // With std::nullopt no override row is stored. Admin and gerant have the right from their role,
  // and an override of 0 does not take it away. The other roles listed need an override of 1.
  const std::vector<Case> cases = {
      {"admin", std::nullopt, 200}, {"gerant", 0, 200},       {"admin", 0, 200},   {"serveur", std::nullopt, 403},
      {"serveur", 1, 200},          {"chef_service", 0, 403}, {"livreur", 1, 200}, {"caissier", std::nullopt, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role + " " + (c.allowed ? std::to_string(*c.allowed) : "no override"));
    const auto [id, headers] = staff_member(c.role);
    if (c.allowed) {
      sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES ('o-" + id +
              "', ?, 'display.start_stop', ?)",
          id, *c.allowed);
    }
    // Stop comes last, so a role that is let through leaves the screen 'arrete' again. The status
    // check at the end of the test relies on this.
    for (const char* action : {"start", "pause", "resume", "stop"}) {
      const auto r = send("POST", std::string("/api/displays/s/") + action, "", headers);
      EXPECT_EQ(r.status, c.status) << action << " " << r.body;
    }
  }
  const auto anonymous = client.send_json("POST", "/api/displays/s/start", std::string(), test::HeaderList{});
  EXPECT_EQ(anonymous.status, 401u);
  // A role text that names no role is refused as such, even with an override granting the right.
  const auto [intern_id, intern] = staff_member("serveur");
  sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) "
      "VALUES ('o-intern', ?, 'display.start_stop', 1)",
      intern_id);
  unchecked_sql("UPDATE users SET role = 'stagiaire' WHERE id = ?", intern_id);
  // The token is requested after the role has been changed, so it belongs to a user whose stored
  // role is already 'stagiaire'.
  const auto stale = test::bearer(test::token_for(server.state(), intern_id));
  expect_error(send("POST", "/api/displays/s/start", "", stale), 400, "role inconnu: stagiaire");
  EXPECT_EQ(sql_text("SELECT status FROM display_screens WHERE id = 's'"), "arrete");
}

TEST_F(Playback, AnUnknownScreenIsNotFoundAndNothingFollows) {
  events();
  for (const char* action : {"start", "stop", "pause", "resume"}) {
    expect_error(send("POST", std::string("/api/displays/nope/") + action, ""), 404, "ecran introuvable");
  }
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "0");
}

// The display page's two calls, without any login.
TEST_F(Playback, ThePageReadsItsPlaylistAndReportsWhatIsOnAir) {
  playlist("p1");
  content("c1");
  content("c2");
  // The second item is stored first, so the expected order i1, i2 must come from the positions and
  // not from insertion.
  item("i2", "p1", "c2", 1);
  item("i1", "p1", "c1", 0);
  sql("INSERT INTO display_playlists (id, name, status, created_at, updated_at) VALUES ('vide', 'Vide', 'inactif', "
      "'t0', 't0')");
  struct Case {
    std::optional<std::string> playlist_id;
    json playlist;  // what "playlist" holds: null, or its name and item ids
  };
  // Pairs that begin with a string become a json object, while {"i1", "i2"} stays an array. The
  // 'vide' case shows that an inactive playlist is still handed to the page.
  const std::vector<Case> cases = {
      {std::nullopt, nullptr},
      {"p1", {{"name", "Salle"}, {"items", {"i1", "i2"}}}},
      {"vide", {{"name", "Vide"}, {"items", json::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playlist_id.value_or("none"));
    sql("UPDATE display_screens SET playlist_id = " + (c.playlist_id ? "'" + *c.playlist_id + "'" : "NULL"));
    const auto r = client.get("/api/displays/s/playback");
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto reply = json::parse(r.body);
    EXPECT_EQ(reply["screen"]["id"], "s");
    if (c.playlist.is_null()) {
      EXPECT_TRUE(reply["playlist"].is_null());
      continue;
    }
    EXPECT_EQ(reply["playlist"]["name"], c.playlist["name"]);
    json ids = json::array();
    for (const auto& i : reply["playlist"]["items"]) ids.push_back(i["id"]);
    EXPECT_EQ(ids, c.playlist["items"]);
  }
  // A playlist id that names no playlist (stored while foreign keys were off) reads as none.
  sql("PRAGMA foreign_keys = OFF; UPDATE display_screens SET playlist_id = 'perdue'; PRAGMA foreign_keys = ON");
  // The screen itself is still found, so the reply holds a null playlist instead of an error.
  EXPECT_EQ(json::parse(client.get("/api/displays/s/playback").body)["playlist"], nullptr);
  EXPECT_EQ(client.get("/api/displays/nope/playback").body, R"({"error":"ecran introuvable"})");

  // An absent content_id clears the current content just as null does, and the unknown key is
  // passed over. Values and clearings alternate, so each request has to change what the one before
  // it stored.
  for (const auto& [body, stored] :
       std::vector<std::pair<std::string, std::string>>{{R"({"content_id":"c2","autre":1})", "c2"},
                                                        {"{}", "NULL"},
                                                        {R"({"content_id":"c1"})", "c1"},
                                                        {R"({"content_id":null})", "NULL"}}) {
    SCOPED_TRACE(body);
    const auto r = client.send_json("POST", "/api/displays/s/current-content", body, test::HeaderList{});
    EXPECT_EQ(r.body, R"({"ok":true})");
    // Status, pause and even updated_at must stay as they were: a report from the page does not
    // count as a change to the screen.
    EXPECT_EQ(state(), "arrete|0|" + stored + "|t0");
  }
  // A report for an unknown screen is answered ok, although reading its playback gives an error.
  EXPECT_EQ(client
                .send_json("POST", "/api/displays/nope/current-content", std::string(R"({"content_id":"c1"})"),
                           test::HeaderList{})
                .body,
            R"({"ok":true})");
}

}  // namespace
}  // namespace zel
