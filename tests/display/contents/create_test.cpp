/*
 * Creates display contents through POST /api/display-contents and checks the reply, the stored
 * rows, the activity log and the event sent. Accepted bodies show the defaults and the limits that
 * still pass; refused ones show which check speaks first when several would fail. The refusals
 * share one database and are followed by a single count, so a row left by any of them would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ContentCreate : public test::DisplayFixture {
 protected:
  // Serialises the body and keeps the default sender of send; the test that needs another user
  // calls send itself.
  test::HttpResponse create(const json& body) { return send("POST", "/api/display-contents", body.dump()); }
};

TEST_F(ContentCreate, TypeAndTitleAloneTakeEveryDefault) {
  const auto r = create({{"type", "text"}, {"title", "Promotion"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  // Compared as text, so the order of the keys and the form of the values count too: show_logo is
  // 0 rather than false, and unset fields are sent as null.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","type":"text","title":"Promotion","media_path":null,"text_title":null,)"
                        R"("text_subtitle":null,"text_message":null,"text_size":"moyen","text_align":"centre",)"
                        R"("text_color":"#FFFFFF","text_background":"#12100F","text_background_image":null,)"
                        R"("text_price":null,"qr_target_url":null,"show_logo":0,"animation_type":"fondu",)"
                        R"("duration_seconds":10,"starts_at":null,"ends_at":null,"active_days":null,)"
                        R"("active_hour_start":null,"active_hour_end":null,"status":"actif",)"
                        R"("created_at":"2026-03-07T12:00:00+00:00","updated_at":"2026-03-07T12:00:00+00:00",)"
                        R"("text_variant":"standard","text_font":"system","fit_mode":"cover"})");
  // With one content stored, the list must be that same object in brackets, which ties the list's
  // format to the create's reply.
  const auto listed = send("GET", "/api/display-contents", "");
  EXPECT_EQ(listed.body, "[" + r.body + "]");
}

TEST_F(ContentCreate, WritesOneActivityRowThenAnnouncesTheContent) {
  // Sent as gerant so that the join on users proves whose id was logged.
  const auto r = send("POST", "/api/display-contents", R"({"type":"text","title":"Happy hour"})", gerant);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  // In SQL, joining with NULL gives NULL, so COALESCE turns the missing device into a dash and
  // keeps the row readable.
  EXPECT_EQ(rows("SELECT a.action || ' ' || a.module || ' ' || a.detail || ' ' || u.role || ' ' || "
                 "COALESCE(a.device, '-') FROM activity_log a JOIN users u ON u.id = a.user_id"),
            std::vector<std::string>{"display.content_created display Happy hour gerant -"});
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"display.content.updated","table_id":null,)"
                                               R"("data":{"content_id":")" +
                                               id + R"("}})"});
}

TEST_F(ContentCreate, ValuesTheCreateTakes) {
  // Only the field named by key is compared with the reply; for the rest of the body, status 200
  // is enough.
  struct Case {
    json body;
    std::string key;
    json stored;
  };
  // These values sit at the edge of what is refused. An empty media_path satisfies an image, while
  // a missing or null one does not; a single space is enough for qr_target_url. A text may carry a
  // media_path it does not need. 86400 seconds and 200 characters are the highest allowed, and
  // hours need only lie between -99 and 99, so 30 and -1 pass.
  const std::vector<Case> cases = {
      {{{"type", "image"}, {"title", "x"}, {"media_path", ""}}, "media_path", ""},
      {{{"type", "qr_code"}, {"title", "x"}, {"qr_target_url", " "}}, "qr_target_url", " "},
      {{{"type", "text"}, {"title", "x"}, {"media_path", "/media/a.png"}}, "media_path", "/media/a.png"},
      {{{"type", "text"}, {"title", "x"}, {"text_font", "mono"}, {"fit_mode", "remplir"}}, "fit_mode", "remplir"},
      {{{"type", "commandes_pretes"}, {"title", "x"}, {"duration_seconds", 86400}}, "duration_seconds", 86400},
      {{{"type", "text"}, {"title", std::string(200, 'e')}}, "title", std::string(200, 'e')},
      {{{"type", "text"}, {"title", "x"}, {"active_hour_start", 30}, {"active_hour_end", -1}}, "active_hour_start", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = create(c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()[c.key], c.stored);
  }
}

// Refused in their order, the texts' bounds first; a failed CHECK is a database failure. None
// leaves a row, an activity row or an event.
TEST_F(ContentCreate, ChecksRunInTheirOrderAndStoreNothing) {
  // The error is the message of the first check that fails, so a case with several wrong fields
  // fixes the order of the checks.
  struct Case {
    json body;
    unsigned status;
    std::string error;
  };
  // One character over the limit of 200.
  const std::string long_title(201, 'e');
  // Many bodies break two rules or more. After the text bounds come the type, the required media,
  // a positive duration, the QR target, the variant, the font and the fit mode. For example, a
  // qr_code without target and with duration 0 gets the duration message. A duration of -3 is
  // inside the range from -86400 to 86400 and so reaches the check for a positive value, while
  // 86401 fails the range itself. Type, variant and font are case-sensitive.
  const std::vector<Case> cases = {
      {{{"type", "Image"}, {"title", long_title}, {"fit_mode", "etirer"}},
       400,
       "texte trop long : title (200 caracteres au plus)"},
      {{{"type", "Image"}, {"title", "x"}, {"media_path", "/m"}}, 400, "type de contenu invalide"},
      {{{"type", "affiche"}, {"title", "x"}, {"duration_seconds", 0}}, 400, "type de contenu invalide"},
      {{{"type", "image"}, {"title", "x"}}, 400, "un fichier media est requis pour ce type"},
      {{{"type", "image"}, {"title", "x"}, {"media_path", nullptr}}, 400, "un fichier media est requis pour ce type"},
      {{{"type", "video"}, {"title", "x"}, {"duration_seconds", 0}}, 400, "un fichier media est requis pour ce type"},
      {{{"type", "qr_code"}, {"title", "x"}, {"duration_seconds", 0}}, 400, "la duree doit etre positive"},
      {{{"type", "text"}, {"title", "x"}, {"duration_seconds", -3}}, 400, "la duree doit etre positive"},
      {{{"type", "qr_code"}, {"title", "x"}}, 400, "une url cible est requise pour un contenu qr_code"},
      {{{"type", "qr_code"}, {"title", "x"}, {"qr_target_url", ""}, {"text_variant", "x"}},
       400,
       "une url cible est requise pour un contenu qr_code"},
      {{{"type", "text"}, {"title", "x"}, {"text_variant", "Horloge"}, {"fit_mode", "x"}},
       400,
       "variante de texte invalide"},
      {{{"type", "text"}, {"title", "x"}, {"text_font", "Mono"}, {"fit_mode", "x"}}, 400, "police invalide"},
      {{{"type", "text"}, {"title", "x"}, {"fit_mode", "etirer"}}, 400, "mode d'adaptation invalide"},
      {{{"type", "text"}, {"title", long_title}}, 400, "texte trop long : title (200 caracteres au plus)"},
      {{{"type", "text"}, {"title", "x"}, {"text_message", std::string(5001, 'm')}},
       400,
       "texte trop long : text_message (5000 caracteres au plus)"},
      {{{"type", "image"}, {"title", "x"}, {"media_path", std::string(1001, 'p')}},
       400,
       "texte trop long : media_path (1000 caracteres au plus)"},
      {{{"type", "text"}, {"title", "x"}, {"duration_seconds", 86401}},
       400,
       "valeur hors limites : duration_seconds (entre -86400 et 86400)"},
      {{{"type", "text"}, {"title", "x"}, {"active_hour_end", 100}},
       400,
       "valeur hors limites : active_hour_end (entre -99 et 99)"},
      {{{"type", "text"}, {"title", "x"}, {"text_size", "enorme"}}, 500, "CHECK constraint failed"},
      {{{"type", "text"}, {"title", "x"}, {"animation_type", "Fondu"}}, 500, "CHECK constraint failed"},
  };
  // The cases can share one database because a refused create leaves nothing the next one could
  // meet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = create(c.body);
    expect_error(r, c.status, c.error);
  }
  // Counted after the loop, so this also covers the last two cases, where the database itself
  // refuses the insert.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_contents"), "0");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "0");
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace zel
