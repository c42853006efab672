/*
 * Checks what an update of a display content writes, in which order, and what it announces. SetUp
 * stores one content at 12:00 and moves the clock to 12:05, so updated_at tells whether a request
 * wrote anything. Accepted updates must move it and announce one event; refused ones must leave
 * stored() equal to unchanged and announce nothing. The order of the statements is observed
 * through database triggers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// The statements' order, updated_at last.
constexpr const char* kStatementOrder[] = {
    "title",        "media_path",    "text_title",        "text_subtitle",    "text_message",
    "text_size",    "text_align",    "text_color",        "text_background",  "text_background_image",
    "text_price",   "qr_target_url", "animation_type",    "duration_seconds", "status",
    "text_variant", "text_font",     "fit_mode",          "show_logo",        "starts_at",
    "ends_at",      "active_days",   "active_hour_start", "active_hour_end",  "updated_at"};

class ContentUpdate : public test::DisplayFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO display_contents (id, type, title, created_at, updated_at) VALUES ('c', 'text', 'Affiche', "
        "'2026-03-07T12:00:00+00:00', '2026-03-07T12:00:00+00:00')");
    clock->advance(std::chrono::minutes(5));
  }
  test::HttpResponse update(const std::string& body, const std::string& id = "c") {
    return send("PATCH", "/api/display-contents/" + id, body);
  }
  std::string stored() { return sql_text("SELECT title || '|' || status || '|' || updated_at FROM display_contents"); }
  // This is what stored() reads before any update. The inserted row names no status, so 'actif' is
  // the column's default.
  const std::string unchanged = "Affiche|actif|2026-03-07T12:00:00+00:00";
  const std::string event = R"({"event":"display.content.updated","table_id":null,"data":{"content_id":"c"}})";
};

TEST_F(ContentUpdate, OneStatementPerFieldInAFixedOrder) {
  sql("CREATE TABLE update_trace (seq INTEGER PRIMARY KEY AUTOINCREMENT, col TEXT NOT NULL)");
  for (const char* c : kStatementOrder) {
    // SQLite fires such a trigger when an UPDATE names the column, even if the value stays the
    // same. Each write therefore adds one row, and seq keeps the order in which they happened; a
    // column written twice would appear twice.
    sql(std::string("CREATE TRIGGER trace_") + c + " AFTER UPDATE OF " + c +
        " ON display_contents BEGIN INSERT INTO update_trace (col) VALUES ('" + c + "'); END");
  }
  // The body names all 24 fields, roughly from last to first, so the traced order cannot come from
  // the order of the keys. A field left out here would be absent from the trace and break the
  // comparison.
  const auto r = update(
      R"({"active_hour_end":2,"active_hour_start":1,"active_days":"Lun","ends_at":"e","starts_at":"s",)"
      R"("fit_mode":"contain","text_font":"serif","text_variant":"horloge","status":"inactif","duration_seconds":0,)"
      R"("show_logo":true,"animation_type":"zoom","qr_target_url":"q","text_price":"p","text_background_image":"b",)"
      R"("text_background":"#000","text_color":"#111","text_align":"droite","text_size":"grand","text_message":"m",)"
      R"("text_subtitle":"st","text_title":"tt","media_path":"/media/x.png","title":"T"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(rows("SELECT col FROM update_trace ORDER BY seq"),
            std::vector<std::string>(std::begin(kStatementOrder), std::end(kStatementOrder)));
  EXPECT_EQ(r.json()["duration_seconds"], 0);
  EXPECT_EQ(r.json()["show_logo"], 1);
}

TEST_F(ContentUpdate, AStatusAloneKeepsEverythingElseAndMovesUpdatedAt) {
  const auto before = send("GET", "/api/display-contents", "").json()[0];
  const auto r = update(R"({"status":"inactif"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Copying the whole earlier reply and altering two keys makes the test fail if any other field
  // moves.
  auto expected = before;
  expected["status"] = "inactif";
  expected["updated_at"] = "2026-03-07T12:05:00+00:00";
  EXPECT_EQ(r.json(), expected);
  EXPECT_EQ(send("GET", "/api/display-contents", "").json(), json::array({expected}));
  EXPECT_EQ(events(), std::vector<std::string>{event});
}

TEST_F(ContentUpdate, AnEmptyBodyOnlyTouchesUpdatedAt) {
  const auto r = update("{}");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(stored(), "Affiche|actif|2026-03-07T12:05:00+00:00");
  EXPECT_EQ(events(), std::vector<std::string>{event});

  // An empty body still needs an existing content. The events of the first request were taken by
  // the call above, so the empty list below concerns this request alone.
  const auto unknown = update("{}", "nope");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"contenu introuvable"})");
  EXPECT_TRUE(events().empty());
}

// A refused value or a failed CHECK changes nothing at all, the fields before it included.
TEST_F(ContentUpdate, ARefusedUpdateLeavesTheContentAndTheScreens) {
  struct Case {
    std::string body;
    unsigned status;
    std::string error;
  };
  // Cases with two bad values fix the order of the checks: status, then text_variant, then
  // text_font, then fit_mode. The limits are tested one step outside: 201 characters against 200,
  // -86401 against -86400, -100 against -99. In the last two cases the title is valid and its
  // statement comes first, so an unchanged title shows that the failed CHECK also undid the
  // earlier write.
  const std::vector<Case> cases = {
      {R"({"title":"Nouveau","status":"Actif"})", 400, "statut invalide"},
      {R"({"status":"x","text_variant":"x"})", 400, "statut invalide"},
      {R"({"text_variant":"ticker","text_font":"x"})", 400, "variante de texte invalide"},
      {R"({"text_font":"Serif","fit_mode":"x"})", 400, "police invalide"},
      {R"({"fit_mode":"stretch"})", 400, "mode d'adaptation invalide"},
      {R"({"title":")" + std::string(201, 'e') + R"("})", 400, "texte trop long : title (200 caracteres au plus)"},
      {R"({"duration_seconds":-86401})", 400, "valeur hors limites : duration_seconds (entre -86400 et 86400)"},
      {R"({"active_hour_start":-100})", 400, "valeur hors limites : active_hour_start (entre -99 et 99)"},
      {R"({"title":"Nouveau","text_align":"justifie"})", 500, "CHECK constraint failed"},
      {R"({"title":"Nouveau","animation_type":"aucun"})", 500, "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = update(c.body);
    expect_error(r, c.status, c.error);
    EXPECT_EQ(stored(), unchanged);
  }
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace zel
