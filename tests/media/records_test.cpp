/*
 * Pins how JSON bodies for creating and updating media are read: which are refused, with what
 * message, and how accepted ones reach the row and the reply. Each test starts from one seeded
 * row. Refusal tables go through a helper that then checks that row, while accepted bodies are
 * checked against the reply or a one-line rendering of the table. Besides objects, the reader
 * takes arrays whose elements stand for the fields by position.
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

class MediaRecords : public test::DisplayFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO promo_media (id, title, kind, file_path, category, start_hour, end_hour, created_at) VALUES "
        "('m', 'Brunch', 'image', '/media/b.png', 'Promo', 10, 14, 't0')");
  }
  // Nothing changed.
  void expect_unread_untouched(const std::string& method, const std::string& target,
                               const std::vector<Refusal>& cases) {
    expect_unread(method, target, cases);
    // Checked once after the whole table: a creation that slipped through would raise the count to
    // 2.
    EXPECT_EQ(stored(), "1 Brunch Promo 1 10 14");
  }
  // A cleared hour prints as "-", because joining a NULL would make the whole text NULL. The plain
  // columns beside COUNT(*) have one possible value while the table holds one row.
  std::string stored() {
    return sql_text(
        "SELECT COUNT(*) || ' ' || title || ' ' || category || ' ' || active || ' ' || COALESCE(start_hour, '-') || "
        "' ' || COALESCE(end_hour, '-') FROM promo_media");
  }
};

TEST_F(MediaRecords, CreateBodiesTheReaderRefuses) {
  // Ends in a comma so that a case can append its last field and the closing brace.
  const std::string base = R"({"title":"t","kind":"image","file_path":"/media/f.png",)";
  // A repeated field is refused even when its first value is null. By position, two elements are
  // too few because the first three are required, and nine are one more than the record holds,
  // which answers 400 instead of 422.
  expect_unread_untouched(
      "POST", "/api/media",
      {
          {"{}", 422, kMisfit + "missing field `title`"},
          {R"({"title":"x"})", 422, kMisfit + "missing field `kind`"},
          {R"({"title":"x","kind":"image"})", 422, kMisfit + "missing field `file_path`"},
          {base + R"("context":null})", 422, kMisfit + "context: invalid type: null, expected a string"},
          {base + R"("placement":null})", 422, kMisfit + "placement: invalid type: null, expected a string"},
          {base + R"("start_hour":10.5})", 422,
           kMisfit + "start_hour: invalid type: floating point `10.5`, expected i64"},
          {base + R"("end_hour":"14"})", 422, kMisfit + "end_hour: invalid type: string \"14\", expected i64"},
          {base + R"("category":null,"category":"x"})", 422, kMisfit + "duplicate field `category`"},
          {R"(["t","image"])", 422, kMisfit + "invalid length 2, expected struct CreateMediaDto with 8 elements"},
          {R"(["t","image","f",null,"general",null,null,"both",null])", 400,
           "Failed to parse the request body as JSON"},
          {"true", 422, kMisfit + "invalid type: boolean `true`, expected struct CreateMediaDto"},
      });
}

TEST_F(MediaRecords, UpdateBodiesTheReaderRefuses) {
  // An update given by position needs its eight elements, whereas a creation may stop after three:
  // 0 and 7 are reported as a wrong length, and 9 fails as unparseable. The vectors of default
  // json values become arrays of nulls.
  expect_unread_untouched(
      "PATCH", "/api/media/m",
      {
          {R"({"active":1})", 422, kMisfit + "active: invalid type: integer `1`, expected a boolean"},
          {R"({"title":"a","title":"b"})", 422, kMisfit + "duplicate field `title`"},
          {R"({"start_hour":null,"start_hour":3})", 422, kMisfit + "duplicate field `start_hour`"},
          {R"({"sort_order":1.0})", 422, kMisfit + "sort_order: invalid type: floating point `1.0`, expected i64"},
          {"[]", 422, kMisfit + "invalid length 0, expected struct UpdateMediaDto with 8 elements"},
          {json(std::vector<json>(7)).dump(), 422,
           kMisfit + "invalid length 7, expected struct UpdateMediaDto with 8 elements"},
          {json(std::vector<json>(9)).dump(), 400, "Failed to parse the request body as JSON"},
          {R"("x")", 422, kMisfit + "invalid type: string \"x\", expected struct UpdateMediaDto"},
      });
}

// Three strings are a whole record; the others take their defaults.
TEST_F(MediaRecords, TheCreateRecordAndItsReply) {
  const auto r = send("POST", "/api/media", R"(["Cafe","video","/media/c.mp4"])");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto id = r.json()["id"].get<std::string>();
  // Compared as raw text, so the order of the keys is fixed too. sort_order is 1 because the
  // seeded row holds position 0.
  EXPECT_EQ(r.body, R"({"id":")" + id +
                        R"(","title":"Cafe","kind":"video","file_path":"/media/c.mp4","category":null,"active":1,)"
                        R"("start_hour":null,"end_hour":null,"context":"general","sort_order":1,)"
                        R"("created_at":"2026-03-07T12:00:00+00:00","placement":"both"})");

  // The positions stand for title, kind, file_path, category, context, start_hour, end_hour and
  // placement, an order that differs from the reply's.
  const auto full = send("POST", "/api/media", R"(["Soir","image","/media/s.png",null,"evenement",18,23,"kiosk"])");
  ASSERT_EQ(full.status, 200u) << full.body;
  const auto record = full.json();
  EXPECT_EQ(record["category"], nullptr);
  EXPECT_EQ(record["context"], "evenement");
  EXPECT_EQ(record["start_hour"], 18);
  EXPECT_EQ(record["end_hour"], 23);
  EXPECT_EQ(record["placement"], "kiosk");
}

// Null leaves a field, but clears the two hours.
TEST_F(MediaRecords, UpdateFieldsHaveTwoOrThreeStates) {
  struct Case {
    std::string body;
    std::string stored;  // count title category active start end
  };
  // kind and file_path cannot be updated: they are ignored with a 200, not refused. The last row
  // sends eight nulls, which clear the two hours and leave the rest.
  const std::vector<Case> cases = {
      {"{}", "1 Brunch Promo 1 10 14"},
      {R"({"category":null,"title":null,"active":null})", "1 Brunch Promo 1 10 14"},
      {R"({"kind":"video","file_path":"/media/x.mp4"})", "1 Brunch Promo 1 10 14"},
      {R"({"start_hour":null})", "1 Brunch Promo 1 - 14"},
      {R"({"end_hour":null,"start_hour":9})", "1 Brunch Promo 1 9 -"},
      {R"({"active":false,"category":"Soiree"})", "1 Brunch Soiree 0 10 14"},
      {json(std::vector<json>(8)).dump(), "1 Brunch Promo 1 - -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Puts back the columns the cases change, so that no row of the table depends on the one
    // before.
    sql("UPDATE promo_media SET category = 'Promo', active = 1, start_hour = 10, end_hour = 14");
    const auto r = send("PATCH", "/api/media/m", c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(stored(), c.stored);
  }
  EXPECT_EQ(sql_text("SELECT kind || file_path FROM promo_media"), "image/media/b.png");
}

}  // namespace
}  // namespace zel
