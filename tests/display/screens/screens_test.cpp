/*
 * Drives the display endpoints over HTTP and then looks at what is left in display_screens, so a
 * reply and its effect are checked together. The tests go from refused bodies and refused callers
 * to detection, which adds unknown monitors until two screens exist, and end with deletion. Rows
 * placed directly by the fixture's screen() give a test its starting point. The limit of two
 * counts stored rows, so cases that share a test must empty the table between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/screens/fixture.hpp"
#include "support/events.hpp"
#include "support/replies.hpp"

namespace zel {
namespace {

using nlohmann::json;

using test::kMisfit;

class Screens : public test::ScreenFixture {
 protected:
  // Posts as a manager and hands back the parsed reply. A status other than 200 is recorded with
  // EXPECT, so the calling loop goes on to its next case.
  json detect(const json& monitors) {
    const auto r = send("POST", "/api/displays/detect", json{{"monitors", monitors}}.dump(), gerant);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  // One "monitor=label" text per screen. The rowid order is the order of insertion, which lets a
  // test tell which monitor was taken first.
  std::vector<std::string> labels() {
    return rows("SELECT monitor_name || '=' || label FROM display_screens ORDER BY rowid");
  }
};

TEST_F(Screens, BodiesAreReadBeforeTheCaller) {
  // A struct may also be sent as an array of its fields in order. That is why "[]" is refused for
  // its length, 0 instead of 1, and not for being an array.
  expect_unread("POST", "/api/displays/detect",
                {{"{}", 422, kMisfit + "missing field `monitors`"},
                 {R"({"monitors":[{"label":"A"}]})", 422, kMisfit + "monitors[0]: missing field `monitor_name`"},
                 {R"({"monitors":null})", 422, ""},
                 {"[]", 422, kMisfit + "invalid length 0, expected struct DetectDto with 1 element"},
                 {R"({"monitors":[[]]})", 422,
                  kMisfit + "monitors[0]: invalid length 0, expected struct DetectedMonitorDto with 2 elements"}});
  expect_unread("PATCH", "/api/displays/s", {{R"({"schedule_enabled":1})", 422, ""}, {"pas du json", 400, ""}});
  expect_unread("POST", "/api/displays/s/current-content", {{R"({"content_id":5})", 422, ""}});
  // The detect bodies above must fail as a whole: none of them may leave a screen behind.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_screens"), "0");
}

TEST_F(Screens, AnyStaffListsOnlyManagersDetectChangeAndDelete) {
  screen("a");
  EXPECT_EQ(send("GET", "/api/displays", "", serveur).json().size(), 1u);
  EXPECT_EQ(client.get("/api/displays").status, 401u);
  expect_managers_only("POST", "/api/displays/detect", R"({"monitors":[{"monitor_name":"X"}]})");
  expect_managers_only("PATCH", "/api/displays/a", R"({"label":"Bar"})");
  expect_managers_only("DELETE", "/api/displays/a", "");
  // The label is still the one screen() gave and no monitor X was added, so none of the three
  // calls took effect.
  EXPECT_EQ(labels(), std::vector<std::string>{"HDMI-a=Ecran a"});
}

// A new screen's reply in its key order, with the column defaults.
TEST_F(Screens, DetectionMakesStoppedScreensInTheirKeyOrder) {
  // The body is compared as text because parsing into nlohmann::json sorts the keys and would hide
  // their order.
  const auto reply =
      send("POST", "/api/displays/detect", R"({"monitors":[{"monitor_name":"DP-1","label":"Salle"}]})", gerant);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // The id is generated by the server, so the expected text has to borrow it from the reply.
  const auto id = reply.json()[0]["id"].get<std::string>();
  EXPECT_EQ(reply.body,
            "[{\"id\":\"" + id +
                R"(","monitor_name":"DP-1","label":"Salle","playlist_id":null,"status":"arrete",)"
                R"("current_content_id":null,"schedule_enabled":0,"auto_start_time":null,"auto_stop_time":null,)"
                R"("created_at":"2026-03-07T12:00:00+00:00","updated_at":"2026-03-07T12:00:00+00:00",)"
                R"("orientation":"paysage","resolution_preset":"fhd","paused":0}])");
  // Detection is silent: a new screen is neither announced to the clients nor written to the
  // activity log.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "0");
}

TEST_F(Screens, DetectionAddsNewMonitorsUpToTwoScreens) {
  struct Case {
    std::vector<std::string> existing;
    json monitors;
    std::vector<std::string> after;
  };
  // Places are given in request order: with "a" stored, monitor A takes the second place and B is
  // dropped. A label that is absent or null falls back to the monitor name, while an empty one is
  // kept. A monitor already stored keeps its label, so "Neuf" is ignored, and of two equal names
  // in one request the first wins. Names are compared exactly: "dp" and "DP " are two monitors.
  const std::vector<Case> cases = {
      {{}, json::array(), {}},
      {{},
       json::parse(R"([{"monitor_name":"A"},{"monitor_name":"B","label":null},{"monitor_name":"C"}])"),
       {"A=A", "B=B"}},
      {{"a"}, json::parse(R"([{"monitor_name":"A","label":"Un"},{"monitor_name":"B"}])"), {"HDMI-a=Ecran a", "A=Un"}},
      {{"a", "b"},
       json::parse(R"([{"monitor_name":"HDMI-a","label":"Neuf"},{"monitor_name":"Z"}])"),
       {"HDMI-a=Ecran a", "HDMI-b=Ecran b"}},
      {{},
       json::parse(R"([{"monitor_name":"A","label":"Premier"},{"monitor_name":"A","label":"Second"}])"),
       {"A=Premier"}},
      {{}, json::parse(R"([{"monitor_name":"dp","label":""},{"monitor_name":"DP "}])"), {"dp=", "DP =DP "}},
      {{}, json::parse(R"([["A"],["B","Deux"]])"), {"A=A", "B=Deux"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitors.dump());
    sql("DELETE FROM display_screens");
    for (const auto& id : c.existing) screen(id);
    const auto reply = detect(c.monitors);
    EXPECT_EQ(labels(), c.after);
    // The reply lists the stored screens as well as the new ones: the case that starts with "a"
    // and "b" adds nothing and still answers with two.
    EXPECT_EQ(reply.size(), c.after.size());
  }
}

TEST_F(Screens, DetectionBoundsItsListAndTextsAndStoresNothingPastThem) {
  json many = json::array();
  // 17 monitors are one more than a request may hold, even though two at most would be stored.
  for (int i = 0; i < 17; ++i) many.push_back({{"monitor_name", "M" + std::to_string(i)}});
  // In the second case a valid monitor A comes before the one with 201 characters. The zero count
  // at the end therefore shows that a bad entry keeps the good ones before it from being stored
  // too.
  const std::vector<std::pair<json, std::string>> cases = {
      {many, "trop d'ecrans : 16 au plus"},
      {json::array({{{"monitor_name", "A"}}, {{"monitor_name", std::string(201, 'x')}}}),
       "texte trop long : monitor_name (200 caracteres au plus)"},
      {json::array({{{"monitor_name", "A"}, {"label", std::string(201, 'x')}}}),
       "texte trop long : label (200 caracteres au plus)"},
  };
  for (const auto& [monitors, error] : cases) {
    SCOPED_TRACE(error);
    expect_error(send("POST", "/api/displays/detect", json{{"monitors", monitors}}.dump(), gerant), 400, error);
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_screens"), "0");
}

// Detections sent together never pass two screens nor store one name twice.
TEST_F(Screens, OverlappingDetectionsKeepTheLimit) {
  const auto replies = test::at_once(server.port(), 6, [&](test::HttpClient& own, int i) {
    // Even i send "Meme" three times, odd i send Ecran-1, Ecran-3 and Ecran-5: four names compete
    // for two places, and equal names compete with each other.
    const auto name = i % 2 == 0 ? std::string("Meme") : "Ecran-" + std::to_string(i);
    return own.send_json("POST", "/api/displays/detect", json{{"monitors", {{{"monitor_name", name}}}}}.dump(), gerant);
  });
  // A request that comes too late to add its monitor is still a success.
  for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_screens"), "2");
  EXPECT_EQ(sql_text("SELECT COUNT(DISTINCT monitor_name) FROM display_screens"), "2");
}

TEST_F(Screens, DeletingLeavesEverythingElseAndAnswersOkForAnyId) {
  // The last two arguments are pieces of SQL added to the column and value lists, so each starts
  // with its own comma. Screen "a" is playing, which does not prevent its deletion.
  screen("a", ", status", ", 'diffusion'");
  screen("b");
  // The second "a" is already gone and "nope" never existed. Both get the same answer as a real
  // deletion.
  for (const char* id : {"a", "a", "nope"}) {
    const auto r = send("DELETE", std::string("/api/displays/") + id, "", gerant);
    EXPECT_EQ(r.body, R"({"ok":true})") << id;
  }
  EXPECT_EQ(labels(), std::vector<std::string>{"HDMI-b=Ecran b"});
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace zel
