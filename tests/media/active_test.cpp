/*
 * Checks which promo_media rows the open GET /api/media/active answers, and in what order. Rows
 * are inserted straight into the table, the clock is set where the hour matters, and the ids in
 * the reply are compared with the expected ones. Selection combines the active flag, context,
 * placement and an hour window. One fixture works in UTC so that expected hours read like the
 * instants; the other runs in a zone away from UTC to show that the host's local time counts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/display_fixture.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

class ActiveMedia : public test::DisplayFixture {
 protected:
  // A general item shown everywhere, unless told otherwise.
  struct Item {
    std::string id;
    std::string context = "general";
    std::string placement = "both";
    // SQL text, not a number: add() pastes it into the statement, so a case can give an hour or a
    // bare NULL.
    std::string start_hour = "NULL";
    std::string end_hour = "NULL";
    int active = 1;
  };
  // The hours are spliced in because a bound "NULL" would be stored as text. Positions count down
  // while created_at stays the same, so sort_order puts the last added item first.
  void add(const Item& item) {
    sql("INSERT INTO promo_media (id, title, kind, file_path, active, start_hour, end_hour, context, sort_order, "
        "created_at, placement) VALUES (?, 'T', 'image', '/media/" +
            item.id + ".png', ?, " + item.start_hour + ", " + item.end_hour + ", ?, ?, 't0', ?)",
        item.id, item.active, item.context, next_position--, item.placement);
  }
  // The ids answered, in their order; no token is sent.
  std::vector<std::string> played(const std::string& query = "") {
    const auto r = client.get("/api/media/active" + query);
    EXPECT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> ids;
    for (const auto& m : r.json()) ids.push_back(m["id"].get<std::string>());
    return ids;
  }

  test::LocalZone utc{"UTC"};
  int next_position = 100;  // each item before the last one added
};

TEST_F(ActiveMedia, ContextAndPlacementNarrowTheSelection) {
  add({.id = "general_both"});
  add({.id = "general_client", .placement = "client"});
  add({.id = "general_kiosk", .placement = "kiosk"});
  add({.id = "menu_both", .context = "menu_du_jour"});
  add({.id = "event_client", .context = "evenement", .placement = "client"});
  add({.id = "hidden", .active = 0});
  add({.id = "hidden_event", .context = "evenement", .active = 0});
  using Ids = std::vector<std::string>;
  struct Case {
    std::string query;
    Ids ids;  // newest first: each item was added before the previous one
  };
  // General items are answered whatever the context, and a known context adds its own. Without a
  // placement parameter no placement is filtered out; with one, items for both stay and a matching
  // client or kiosk item joins them, so an empty or miscased value leaves just general_both. When
  // a parameter is repeated, the last one counts.
  const std::vector<Case> cases = {
      {"", {"general_kiosk", "general_client", "general_both"}},
      {"?placement=client", {"general_client", "general_both"}},
      {"?placement=kiosk", {"general_kiosk", "general_both"}},
      {"?placement=both", {"general_both"}},
      {"?placement=", {"general_both"}},
      {"?placement=Client", {"general_both"}},
      {"?context=menu_du_jour", {"menu_both", "general_kiosk", "general_client", "general_both"}},
      {"?context=evenement&placement=client", {"event_client", "general_client", "general_both"}},
      {"?context=evenement&placement=kiosk", {"general_kiosk", "general_both"}},
      {"?context=soiree", {"general_kiosk", "general_client", "general_both"}},
      {"?context=General", {"general_kiosk", "general_client", "general_both"}},
      {"?context=menu_du_jour&context=evenement", {"event_client", "general_kiosk", "general_client", "general_both"}},
      {"?placement=kiosk&placement=client&other=x", {"general_client", "general_both"}},
      {"?context=menu%5Fdu%5Fjour&placement=kiosk", {"menu_both", "general_kiosk", "general_both"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(played(c.query), c.ids);
  }
}

TEST_F(ActiveMedia, TheWindowAdmitsTheLocalHour) {
  struct Window {
    std::string id;
    std::string start_hour;
    std::string end_hour;
    std::set<int> hours;
  };
  std::set<int> all_day;
  for (int h = 0; h < 24; ++h) all_day.insert(h);
  // A missing bound means all day. With start <= end the hour must lie between them, both
  // included; with start > end it must be >= start or <= end, so 22 to 2 admits 22, 23, 0, 1 and
  // 2. Values outside 0 to 23 follow the same rule: 18 to 30 stops at 23, 25 to 3 admits 0 to 3,
  // and 3 to -1 admits 3 to 23.
  const std::vector<Window> windows = {
      {"none", "NULL", "NULL", all_day},
      {"start_only", "10", "NULL", all_day},
      {"end_only", "NULL", "5", all_day},
      {"lunch", "11", "14", {11, 12, 13, 14}},
      {"noon", "12", "12", {12}},
      {"night", "22", "2", {22, 23, 0, 1, 2}},
      {"evening_past_23", "18", "30", {18, 19, 20, 21, 22, 23}},
      {"start_past_23", "25", "3", {0, 1, 2, 3}},
      {"long_night", "20", "5", {20, 21, 22, 23, 0, 1, 2, 3, 4, 5}},
      {"negative_end", "3", "-1", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
  };
  for (const auto& w : windows) add({.id = w.id, .start_hour = w.start_hour, .end_hour = w.end_hour});
  for (int hour = 0; hour < 24; ++hour) {
    SCOPED_TRACE(hour);
    at(fmt::format("2026-03-07T{:02}:30:00Z", hour));
    std::set<std::string> expected;
    for (const auto& w : windows) {
      if (w.hours.contains(hour)) expected.insert(w.id);
    }
    const auto answered = played();
    EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()), expected);
  }
}

TEST_F(ActiveMedia, TheHourChangesOnTheHour) {
  add({.id = "lunch", .start_hour = "11", .end_hour = "14"});
  add({.id = "night", .start_hour = "22", .end_hour = "2"});
  using Ids = std::vector<std::string>;
  struct Case {
    std::string instant;
    Ids ids;
  };
  // The end hour counts in full: a window ending at 14 still plays at 14:59:59.999999 and stops at
  // 15:00:00.
  const std::vector<Case> cases = {
      {"2026-03-07T10:59:59Z", {}},
      {"2026-03-07T11:00:00Z", {"lunch"}},
      {"2026-03-07T14:59:59.999999+00:00", {"lunch"}},
      {"2026-03-07T15:00:00Z", {}},
      {"2026-03-07T23:30:00Z", {"night"}},
      {"2026-03-08T02:59:00Z", {"night"}},
      {"2026-03-08T03:00:00Z", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instant);
    at(c.instant);
    EXPECT_EQ(played(), c.ids);
  }
  EXPECT_EQ(client.get("/api/media/active").body, "[]");
}

// Three hours ahead of UTC all year.
class ActiveMediaAwayFromUtc : public test::ServerFixture {
 protected:
  // 10:30 UTC is 13:30 in Moscow, so the item for hour 13 plays and the one for hour 10 does not.
  ActiveMediaAwayFromUtc() : ServerFixture(parse_rfc3339("2026-03-07T10:30:00Z").value(), "Europe/Moscow") {}
};

TEST_F(ActiveMediaAwayFromUtc, TheHourIsTheHostsLocalOne) {
  sql("INSERT INTO promo_media (id, title, kind, file_path, start_hour, end_hour, created_at) VALUES "
      "('thirteen', 'T', 'image', '/f', 13, 13, 't0'), ('ten', 'T', 'image', '/f', 10, 10, 't0')");
  const auto r = client.get("/api/media/active?context=general&placement=kiosk");
  ASSERT_EQ(r.status, 200u) << r.body;
  ASSERT_EQ(r.json().size(), 1u) << r.body;
  EXPECT_EQ(r.json()[0]["id"], "thirteen");
}

TEST_F(ActiveMedia, TheOpenListWinsOverAnItemsPath) {
  // This id equals the fixed path segment. DELETE and PATCH must answer 405 even for an admin
  // instead of reaching the item of that name, so the row survives.
  add({.id = "active"});
  EXPECT_EQ(client.request("DELETE", "/api/media/active", "", admin).status, 405u);
  EXPECT_EQ(client.request("PATCH", "/api/media/active", "{}", admin).status, 405u);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM promo_media"), "1");
  // The list needs no token, so unknown ones are ignored rather than refused.
  EXPECT_EQ(client.get("/api/media/active", {{"x-guest-token", "nope"}, {"x-kiosk-token", "nope"}}).status, 200u);
}

}  // namespace
}  // namespace zel
