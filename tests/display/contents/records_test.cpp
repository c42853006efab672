/*
 * Checks how the create and update routes for display contents read JSON bodies: which ones are
 * refused and with what message, and what an accepted one stores. SetUp gives each test the single
 * row 'c'. The refusal tests pass a table of bodies to expect_unread_untouched, which compares the
 * replies and then looks at the row and the events. The acceptance tests send a body and compare
 * the reply or the columns read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"
#include "support/replies.hpp"

namespace zel {
namespace {

using nlohmann::json;

using test::kMisfit;

class ContentRecords : public test::DisplayFixture {
 protected:
  // The five schedule columns and show_logo are filled in because clearing a field shows nothing
  // on a column that is already NULL. The 't0' timestamps match no real time, so a write that
  // moves updated_at is visible.
  void SetUp() override {
    sql("INSERT INTO display_contents (id, type, title, media_path, starts_at, ends_at, active_days, "
        "active_hour_start, active_hour_end, show_logo, created_at, updated_at) VALUES ('c', 'image', 'Affiche', "
        "'/media/a.png', '2026-03-01', '2026-03-31', 'Lun,Mar', 8, 22, 1, 't0', 't0')");
  }
  // Nothing changed, nothing announced.
  void expect_unread_untouched(const std::string& method, const std::string& target,
                               const std::vector<Refusal>& cases) {
    // The checks below this call run once, after all the cases, so a failure there does not tell
    // which body caused it. A count of 1 shows that no create got through, and 'Affichet0' is the
    // title joined to updated_at.
    expect_unread(method, target, cases);
    EXPECT_EQ(sql_text("SELECT COUNT(*) FROM display_contents"), "1");
    EXPECT_EQ(sql_text("SELECT title || updated_at FROM display_contents"), "Affichet0");
    EXPECT_TRUE(events().empty());
  }
  // The name is spliced into the statement, so it must be a plain column name. A NULL column is
  // expected to read as the text NULL.
  std::string column(const std::string& name) {
    return sql_text("SELECT " + name + " FROM display_contents WHERE id = 'c'");
  }
};

TEST_F(ContentRecords, CreateBodiesTheReaderRefuses) {
  // The object is left open after a comma: a case adds its last field and the closing brace. Type
  // and title are already valid, so the added field alone causes the refusal.
  const std::string base = R"({"type":"text","title":"Promotion",)";
  // Numbers are judged by how they are written: 1e1 is refused as the floating point 10.0 although
  // it is whole, and 9223372036854775808 is 2^63, one more than an i64 holds. Array length decides
  // the status: one element gives 422 with the length, while the last case has 24 elements plus a
  // 25th and gives 400 with the general parse message. When both required fields are absent, type
  // is the one named.
  expect_unread_untouched(
      "POST", "/api/display-contents",
      {
          {"{}", 422, kMisfit + "missing field `type`"},
          {R"({"title":"x"})", 422, kMisfit + "missing field `type`"},
          {R"({"type":"text"})", 422, kMisfit + "missing field `title`"},
          {R"({"type":"text","Title":"x"})", 422, kMisfit + "missing field `title`"},
          {base + R"("text_size":null})", 422, kMisfit + "text_size: invalid type: null, expected a string"},
          {base + R"("show_logo":null})", 422, kMisfit + "show_logo: invalid type: null, expected a boolean"},
          {base + R"("duration_seconds":null})", 422, kMisfit + "duration_seconds: invalid type: null, expected i64"},
          {base + R"("show_logo":1})", 422, kMisfit + "show_logo: invalid type: integer `1`, expected a boolean"},
          {base + R"("duration_seconds":7.5})", 422,
           kMisfit + "duration_seconds: invalid type: floating point `7.5`, expected i64"},
          {base + R"("duration_seconds":1e1})", 422,
           kMisfit + "duration_seconds: invalid type: floating point `10.0`, expected i64"},
          {base + R"("duration_seconds":"10"})", 422,
           kMisfit + "duration_seconds: invalid type: string \"10\", expected i64"},
          {base + R"("duration_seconds":9223372036854775808})", 422,
           kMisfit + "duration_seconds: invalid value: integer `9223372036854775808`, expected i64"},
          {base + R"("title":"Autre"})", 422, kMisfit + "duplicate field `title`"},
          {base + R"("media_path":null,"media_path":"/media/a.png"})", 422, kMisfit + "duplicate field `media_path`"},
          {R"(["text"])", 422, kMisfit + "invalid length 1, expected struct CreateContentDto with 24 elements"},
          {"null", 422, kMisfit + "invalid type: null, expected struct CreateContentDto"},
          {R"("x")", 422, kMisfit + "invalid type: string \"x\", expected struct CreateContentDto"},
          {"5", 422, kMisfit + "invalid type: integer `5`, expected struct CreateContentDto"},
          {json::array({"text",    "x",     nullptr, nullptr,    nullptr,  nullptr, "moyen", "centre", "#FFFFFF",
                        "#000000", nullptr, nullptr, nullptr,    false,    "fondu", 10,      nullptr,  nullptr,
                        nullptr,   nullptr, nullptr, "standard", "system", "cover", nullptr})
               .dump(),
           400, "Failed to parse the request body as JSON"},
      });
  // This body would be accepted as JSON, so the 415 can come from the content type alone.
  const auto plain = client.request("POST", "/api/display-contents", R"({"type":"text","title":"x"})",
                                    {{"content-type", "text/plain"}});
  EXPECT_EQ(plain.status, 415u);
  EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
}

TEST_F(ContentRecords, CreateBodiesTheReaderTakes) {
  struct Case {
    std::string body;
    std::string key;
    json stored;
  };
  // Unknown keys are passed over, even repeated: x appears twice without a duplicate error, and
  // Title does not count as title. A status is ignored the same way, so the new content is still
  // 'actif'. True comes back as the integer 1. An array may stop after the title, and the fields
  // it leaves out take defaults, such as 'moyen' for text_size.
  const std::vector<Case> cases = {
      {R"({"type":"text","title":"Promotion","media_path":null})", "media_path", nullptr},
      {R"({"type":"text","title":"Promotion","active_hour_start":null})", "active_hour_start", nullptr},
      {R"({"type":"text","title":"Promotion","status":"inactif"})", "status", "actif"},
      {R"({"type":"text","title":"Promotion","x":1,"x":2,"Title":"y"})", "title", "Promotion"},
      {R"({"type":"text","title":"Promotion","show_logo":true})", "show_logo", 1},
      {R"(["text","Promotion"])", "text_size", "moyen"},
      {R"(["text","Promotion",null,"Titre"])", "text_title", "Titre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = send("POST", "/api/display-contents", c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()[c.key], c.stored);
  }
}

// Each element lands in its own column, though the reply puts qr_target_url before show_logo.
TEST_F(ContentRecords, TheCreateArrayGivesTheFieldsInTheirOrder) {
  // The values all differ, so two swapped fields would show. In the array text_variant, text_font
  // and fit_mode come straight after active_hour_end, at places 22 to 24, while the reply puts
  // status and the two timestamps in between.
  const json body = json::array({"qr_code",
                                 "Menu",
                                 "/media/m.png",
                                 "Titre",
                                 "Sous-titre",
                                 "Message",
                                 "grand",
                                 "droite",
                                 "#111111",
                                 "#222222",
                                 "/media/f.png",
                                 "5 000",
                                 "http://carte",
                                 true,
                                 "zoom",
                                 12,
                                 "2026-04-01",
                                 "2026-04-30",
                                 "Sam,Dim",
                                 11,
                                 14,
                                 "bandeau",
                                 "mono",
                                 "contain"});
  const auto r = send("POST", "/api/display-contents", body.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  // Comparing the raw text instead of parsed JSON also fixes the order of the keys. The server
  // makes the id, so it is read from the reply first and spliced in.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","type":"qr_code","title":"Menu","media_path":"/media/m.png","text_title":"Titre",)"
                        R"("text_subtitle":"Sous-titre","text_message":"Message","text_size":"grand",)"
                        R"("text_align":"droite","text_color":"#111111","text_background":"#222222",)"
                        R"("text_background_image":"/media/f.png","text_price":"5 000",)"
                        R"("qr_target_url":"http://carte","show_logo":1,"animation_type":"zoom",)"
                        R"("duration_seconds":12,"starts_at":"2026-04-01","ends_at":"2026-04-30",)"
                        R"("active_days":"Sam,Dim","active_hour_start":11,"active_hour_end":14,"status":"actif",)"
                        R"("created_at":"2026-03-07T12:00:00+00:00","updated_at":"2026-03-07T12:00:00+00:00",)"
                        R"("text_variant":"bandeau","text_font":"mono","fit_mode":"contain"})");
}

TEST_F(ContentRecords, UpdateBodiesTheReaderRefuses) {
  // Every field is optional here, yet an array needs exactly 24 elements: 0 and 23 give 422 with
  // the length, 25 gives 400. A field named twice is refused even if its first value is null, so
  // null counts as already seen.
  expect_unread_untouched(
      "PATCH", "/api/display-contents/c",
      {
          {"[]", 422, kMisfit + "invalid length 0, expected struct UpdateContentDto with 24 elements"},
          {json(std::vector<json>(23)).dump(), 422,
           kMisfit + "invalid length 23, expected struct UpdateContentDto with 24 elements"},
          {json(std::vector<json>(25)).dump(), 400, "Failed to parse the request body as JSON"},
          {R"({"title":"a","title":"b"})", 422, kMisfit + "duplicate field `title`"},
          {R"({"starts_at":null,"starts_at":"2026-04-01"})", 422, kMisfit + "duplicate field `starts_at`"},
          {R"({"show_logo":0})", 422, kMisfit + "show_logo: invalid type: integer `0`, expected a boolean"},
          {R"({"active_hour_end":22.0})", 422,
           kMisfit + "active_hour_end: invalid type: floating point `22.0`, expected i64"},
          {"null", 422, kMisfit + "invalid type: null, expected struct UpdateContentDto"},
      });
  const auto plain = client.request("PATCH", "/api/display-contents/c", "{}", {{"content-type", "text/plain"}});
  EXPECT_EQ(plain.status, 415u);
}

// Null leaves a field, but clears the five schedule fields.
TEST_F(ContentRecords, UpdateFieldsHaveTwoOrThreeStates) {
  struct Case {
    std::string body;
    std::string column;
    std::string stored;
  };
  // With null show_logo keeps 1, with false it becomes 0, so the two are told apart. A schedule
  // field left out stays, null empties it and a value replaces it. An update passes over type, so
  // 'image' remains.
  const std::vector<Case> cases = {
      {R"({"title":null})", "title", "Affiche"},
      {R"({"media_path":null})", "media_path", "/media/a.png"},
      {R"({"show_logo":null})", "show_logo", "1"},
      {R"({"type":"video"})", "type", "image"},
      {R"({"show_logo":false})", "show_logo", "0"},
      {R"({"starts_at":"2026-05-01"})", "starts_at", "2026-05-01"},
      {R"({"starts_at":null})", "starts_at", "NULL"},
      {R"({"ends_at":null})", "ends_at", "NULL"},
      {R"({"active_days":null})", "active_days", "NULL"},
      {R"({"active_hour_start":null})", "active_hour_start", "NULL"},
      {R"({"active_hour_end":null})", "active_hour_end", "NULL"},
      {R"({"active_hour_end":23})", "active_hour_end", "23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Earlier cases leave schedule fields empty and show_logo at 0, so these columns are set back
    // before each request. Title, media_path and type need no reset, since no case should change
    // them.
    sql("UPDATE display_contents SET starts_at = '2026-03-01', ends_at = '2026-03-31', active_days = 'Lun,Mar', "
        "active_hour_start = 8, active_hour_end = 22, show_logo = 1");
    const auto r = send("PATCH", "/api/display-contents/c", c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(column(c.column), c.stored);
  }
}

TEST_F(ContentRecords, AnUpdateArrayOfNullsClearsOnlyTheSchedule) {
  const auto r = send("PATCH", "/api/display-contents/c", json(std::vector<json>(24)).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(sql_text("SELECT title || media_path || show_logo FROM display_contents"), "Affiche/media/a.png1");
  // COALESCE returns its first value that is not NULL, so 'cleared' appears only if all five
  // columns are empty.
  EXPECT_EQ(sql_text("SELECT COALESCE(starts_at, ends_at, active_days, active_hour_start, active_hour_end, 'cleared') "
                     "FROM display_contents"),
            "cleared");
}

}  // namespace
}  // namespace zel
