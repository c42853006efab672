/*
 * Sends PATCH requests for one screen's settings and compares the whole row afterwards, as a
 * single text that includes updated_at. SetUp stores the screen "s" with a playlist and both
 * times, and the table of cases puts those columns back before each request. A success must change
 * just the fields given and the time, a refusal nothing at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/screens/fixture.hpp"

namespace zel {
namespace {

class ScreenSettings : public test::ScreenFixture {
 protected:
  void SetUp() override {
    // The playlist has to exist before the screen that refers to it, since the database enforces
    // foreign keys.
    playlist("p1");
    screen("s", ", playlist_id, auto_start_time, auto_stop_time", ", 'p1', '08:00', '22:00'");
    sql("UPDATE display_screens SET label = 'Salle' WHERE id = 's'");
  }
  // The settings columns and updated_at, as one text.
  std::string settings() {
    // In SQL, joining text with NULL gives NULL, so one empty column would blank the whole text
    // without COALESCE.
    return sql_text(
        "SELECT label || '|' || COALESCE(playlist_id, 'NULL') || '|' || schedule_enabled || '|' || "
        "COALESCE(auto_start_time, 'NULL') || '|' || COALESCE(auto_stop_time, 'NULL') || '|' || orientation || '|' || "
        "resolution_preset || '|' || updated_at FROM display_screens WHERE id = 's'");
  }
};

constexpr const char* kSettingsNow = "2026-03-07T12:00:00+00:00";

TEST_F(ScreenSettings, WritesTheFieldsGivenAndNothingOnARefusal) {
  struct Case {
    std::string body;
    unsigned status;
    std::string after;  // the columns, or the error
  };
  const std::string before = "Salle|p1|0|08:00|22:00|paysage|fhd|t0";
  const std::string now = kSettingsNow;
  // Null has two meanings here. For label, schedule_enabled and orientation it means "leave as
  // is", but for playlist_id and the two times it clears the column, and leaving those out keeps
  // them. Unknown fields such as "autre" are ignored, "7:30" is stored without a leading zero, and
  // the orientation is matched by case, so "Portrait" is refused.
  const std::vector<Case> cases = {
      {"{}", 200, "Salle|p1|0|08:00|22:00|paysage|fhd|" + now},
      {R"({"label":null,"schedule_enabled":null,"orientation":null})", 200,
       "Salle|p1|0|08:00|22:00|paysage|fhd|" + now},
      {R"({"playlist_id":null,"auto_start_time":"7:30","auto_stop_time":null})", 200,
       "Salle|NULL|0|7:30|NULL|paysage|fhd|" + now},
      {R"({"label":"","schedule_enabled":true,"orientation":"portrait","resolution_preset":"uhd4k","autre":1})", 200,
       "|p1|1|08:00|22:00|portrait|uhd4k|" + now},
      {R"({"schedule_enabled":false})", 200, "Salle|p1|0|08:00|22:00|paysage|fhd|" + now},
      {R"({"label":"Bar","orientation":"Portrait"})", 400, "orientation invalide"},
      {R"({"label":"Bar","resolution_preset":"8k"})", 400, "resolution invalide"},
      {R"({"label":"Bar","playlist_id":"nulle-part"})", 500, "FOREIGN KEY"},
      {R"({"label":")" + std::string(201, 'x') + R"("})", 400, "texte trop long : label (200 caracteres au plus)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // updated_at goes back to 't0', a value the server cannot produce, so any write shows up in
    // the comparison.
    sql("UPDATE display_screens SET label = 'Salle', playlist_id = 'p1', schedule_enabled = 0, auto_start_time = "
        "'08:00', auto_stop_time = '22:00', orientation = 'paysage', resolution_preset = 'fhd', updated_at = 't0'");
    const auto r = send("PATCH", "/api/displays/s", c.body, gerant);
    if (c.status != 200) {
      expect_error(r, c.status, c.after);
      // Most refused bodies also carry the valid label "Bar". Finding "Salle" here shows that the
      // good field was not written on its own.
      EXPECT_EQ(settings(), before);
      continue;
    }
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(settings(), c.after);
    EXPECT_EQ(r.json()["updated_at"], now);
  }
  EXPECT_TRUE(events().empty());
}

// An unknown id, whatever playlist the body names, creates nothing.
TEST_F(ScreenSettings, AnUnknownScreenIsNotFound) {
  // The second body would break the foreign key on a real screen and give 500. The missing screen
  // has to be reported first, as 404.
  for (const char* body : {R"({"label":"Bar"})", R"({"playlist_id":"nulle-part"})"}) {
    SCOPED_TRACE(body);
    expect_error(send("PATCH", "/api/displays/nope", body, gerant), 404, "ecran introuvable");
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_screens"), "1");
}

}  // namespace
}  // namespace zel
