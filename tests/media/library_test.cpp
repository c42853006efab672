/*
 * Covers the managers' side of the media library: creating, listing, updating and deleting
 * promo_media rows through /api/media. Starting rows are often inserted with SQL and results read
 * back the same way, so one route need not vouch for another. Bad texts, kinds, placements and
 * numbers are refused with 400, while an unknown context gets as far as the table's CHECK and
 * answers 500. Tables of refusals end with a read that shows the stored rows unchanged.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/display_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class MediaLibrary : public test::DisplayFixture {
 protected:
  // emplace adds a key only when it is absent, so a case that gives its own kind or file_path
  // keeps it, while the others get valid values and fail just for the field under test.
  test::HttpResponse create(json body) {
    body.emplace("kind", "image");
    body.emplace("file_path", "/media/f.png");
    return send("POST", "/api/media", body.dump());
  }
  // A call leaves its row behind, which shifts the next position; callers clear the table between
  // measurements.
  std::int64_t position_of_new() {
    const auto r = create({{"title", "x"}});
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["sort_order"].get<std::int64_t>();
  }
  void media(const std::string& id, const std::string& title, int sort_order) {
    sql("INSERT INTO promo_media (id, title, kind, file_path, sort_order, created_at) VALUES (?, ?, 'image', '/media/" +
            id + ".png', ?, 't0')",
        id, title, sort_order);
  }
  // One entry per item as title@position/active, in the reply's order: "A@0/0" is item A at
  // position 0, inactive.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& m : send("GET", "/api/media", "").json()) {
      out.push_back(m["title"].get<std::string>() + "@" + std::to_string(m["sort_order"].get<std::int64_t>()) + "/" +
                    std::to_string(m["active"].get<std::int64_t>()));
    }
    return out;
  }
};

TEST_F(MediaLibrary, ANewItemGoesAfterTheGreatestPosition) {
  EXPECT_EQ(position_of_new(), 0);
  sql("DELETE FROM promo_media");
  media("a", "A", 0);
  media("b", "B", 1);
  media("c", "C", 5);
  // The greatest position plus one, 5 + 1; a count of the rows would give 3, and the gap between 1
  // and 5 is not filled.
  EXPECT_EQ(position_of_new(), 6);
  sql("DELETE FROM promo_media");
  EXPECT_EQ(position_of_new(), 0);
}

TEST_F(MediaLibrary, CreationsAtTheSameTimeGetDistinctPositions) {
  constexpr int kCreations = 6;
  // Holds the threads until all six are ready, so that the creations overlap. Without it the first
  // could finish before the last starts, and the clash over one position would hardly be tried.
  std::latch start(kCreations);
  std::vector<unsigned> statuses(kCreations);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCreations; ++i) {
    threads.emplace_back([&, i] {
      test::HttpClient own(server.port());
      start.arrive_and_wait();
      const auto body = json{{"title", "x"}, {"kind", "image"}, {"file_path", "/media/f.png"}};
      // The threads write to separate elements of a vector sized in advance, so no lock is needed,
      // and the joins come before the read.
      statuses[static_cast<std::size_t>(i)] = own.send_json("POST", "/api/media", body, admin).status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(statuses, std::vector<unsigned>(kCreations, 200u));
  EXPECT_EQ(rows("SELECT sort_order FROM promo_media ORDER BY sort_order"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST_F(MediaLibrary, ACreateWithoutTargetingServesEverywhereAllDay) {
  // 30 is accepted although no clock shows it: hours are bounded by -99 and 99 and stored as sent.
  const auto r = create({{"title", "Cafe"}, {"category", nullptr}, {"start_hour", 30}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto m = r.json();
  EXPECT_EQ(m["context"], "general");
  EXPECT_EQ(m["placement"], "both");
  EXPECT_EQ(m["active"], 1);
  EXPECT_EQ(m["category"], nullptr);
  EXPECT_EQ(m["start_hour"], 30);
  EXPECT_EQ(m["end_hour"], nullptr);
}

// The texts' bounds first, then the kind, the placement and the hours; the context only meets the
// CHECK.
TEST_F(MediaLibrary, RefusedCreationsStoreNothing) {
  struct Case {
    json body;
    unsigned status;
    std::string error;
  };
  // The first row breaks three rules and expects the title's message; the third breaks two and
  // expects the kind's. "Video" and "Kiosk" show that the allowed values are case-sensitive.
  const std::vector<Case> cases = {
      {{{"title", std::string(201, 'e')}, {"kind", "Video"}, {"placement", "tv"}},
       400,
       "texte trop long : title (200 caracteres au plus)"},
      {{{"title", "x"}, {"kind", "Video"}}, 400, "type invalide"},
      {{{"title", "x"}, {"kind", "gif"}, {"placement", "tv"}}, 400, "type invalide"},
      {{{"title", "x"}, {"placement", "Kiosk"}}, 400, "diffusion invalide"},
      {{{"title", std::string(201, 'e')}}, 400, "texte trop long : title (200 caracteres au plus)"},
      {{{"title", "x"}, {"file_path", std::string(1001, 'p')}},
       400,
       "texte trop long : file_path (1000 caracteres au plus)"},
      {{{"title", "x"}, {"end_hour", -100}}, 400, "valeur hors limites : end_hour (entre -99 et 99)"},
      {{{"title", "x"}, {"context", "soiree"}}, 500, "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = create(c.body);
    expect_error(r, c.status, c.error);
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM promo_media"), "0");
}

TEST_F(MediaLibrary, UpdatesRetargetAndReorder) {
  media("a", "A", 0);
  media("b", "B", 1);
  const auto hidden = send("PATCH", "/api/media/a", R"({"active":false})", gerant);
  ASSERT_EQ(hidden.status, 200u) << hidden.body;
  EXPECT_EQ(hidden.json()["active"], 0);
  // An inactive item stays in this list, unlike in the open one.
  EXPECT_EQ(listed(), (std::vector<std::string>{"A@0/0", "B@1/1"}));

  ASSERT_EQ(send("PATCH", "/api/media/a", R"({"sort_order":1})").status, 200u);
  EXPECT_EQ(listed(), (std::vector<std::string>{"A@1/0", "B@1/1"}));
  ASSERT_EQ(send("PATCH", "/api/media/b", R"({"sort_order":-4,"placement":"kiosk","context":"evenement"})").status,
            200u);
  EXPECT_EQ(listed(), (std::vector<std::string>{"B@-4/1", "A@1/0"}));
  EXPECT_EQ(sql_text("SELECT placement || context FROM promo_media WHERE id = 'b'"), "kioskevenement");

  // Even an empty update looks the id up first, so an unknown one gives 404.
  const auto unknown = send("PATCH", "/api/media/nope", "{}");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"contenu introuvable"})");
  EXPECT_TRUE(events().empty());
}

// A refused value or a failed CHECK leaves the item whole, the title before it included.
TEST_F(MediaLibrary, ARefusedUpdateChangesNothing) {
  media("a", "A", 0);
  struct Case {
    std::string body;
    unsigned status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"title":"Nouveau","placement":"partout"})", 400, "diffusion invalide"},
      {R"({"category":")" + std::string(201, 'c') + R"("})", 400,
       "texte trop long : category (200 caracteres au plus)"},
      {R"({"sort_order":1000001})", 400, "valeur hors limites : sort_order (entre -1000000 et 1000000)"},
      {R"({"start_hour":100})", 400, "valeur hors limites : start_hour (entre -99 et 99)"},
      {R"({"title":"Nouveau","context":"soiree"})", 500, "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = send("PATCH", "/api/media/a", c.body);
    expect_error(r, c.status, c.error);
  }
  // Reads A, general, both and 0 joined: after five refusals the single row is as inserted.
  EXPECT_EQ(sql_text("SELECT title || context || placement || sort_order FROM promo_media"), "Ageneralboth0");
}

TEST_F(MediaLibrary, DeletingAnUnknownItemIsNoError) {
  media("a", "A", 0);
  EXPECT_EQ(send("DELETE", "/api/media/a", "").body, R"({"ok":true})");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM promo_media"), "0");
  // The same id again, now gone, gets the same answer as the first time, so a client may repeat a
  // deletion.
  const auto unknown = send("DELETE", "/api/media/a", "");
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_EQ(unknown.body, R"({"ok":true})");
}

TEST_F(MediaLibrary, OnlyTheManagersReachTheLibrary) {
  media("a", "A", 0);
  const std::string body = R"({"title":"B","kind":"image","file_path":"/media/b.png"})";
  expect_managers_only("GET", "/api/media", body);
  expect_managers_only("POST", "/api/media", body);
  expect_managers_only("PATCH", "/api/media/a", body);
  expect_managers_only("DELETE", "/api/media/a", body);
  // One row, titled A. The body is valid and the item exists, so a refused role whose request
  // still took effect would show as a second row, a title B or no row.
  EXPECT_EQ(sql_text("SELECT COUNT(*) || title FROM promo_media"), "1A");
}

}  // namespace
}  // namespace zel
