/*
 * Assigns tables to reservations and checks when a slot counts as taken: same table, same date and
 * same time, held by a booking that has not ended or been called off. Each test arranges its
 * bookings by SQL and goes through assign-table for the assignment itself, then reads the row
 * back. The rule is tried case by case, over time as a slot is freed, with unknown ids, and with
 * several requests for one slot.
 */
#include <gtest/gtest.h>

#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class ReservationTable : public Reservations {
 protected:
  HttpResponse assign(const std::string& id, const std::string& table_id) {
    return post("/api/reservations/" + id + "/assign-table", {{"table_id", table_id}}, chef_service.headers);
  }
};

TEST_F(ReservationTable, OneLiveReservationPerTableAndSlot) {
  struct Case {
    std::string name;
    // Without a value, nobody holds the table.
    std::optional<Booking> holder;  // already on the table (or on another one when `elsewhere`)
    bool elsewhere;
    Booking target;
    bool accepted;
  };
  // The default booking: en_attente on 2026-03-20 at 19:00. The holders keep the same date unless
  // a case changes it.
  const Booking at_seven{};
  auto holding = [](std::string status, std::string time = "19:00") {
    return Booking{.status = std::move(status), .time = std::move(time)};
  };
  // Only annulee, terminee and no_show free the slot; reportee still holds it. Times are compared
  // as written, so a holder at "19:00:00" does not block "19:00", and one at 19:30 does not
  // either. The status of the target is not looked at: even a cancelled booking may receive a
  // table.
  const std::vector<Case> cases = {
      {"a free table", {}, false, at_seven, true},
      {"pending holder", holding("en_attente"), false, at_seven, false},
      {"confirmed holder", holding("confirmee"), false, at_seven, false},
      {"arrived holder", holding("arrivee"), false, at_seven, false},
      {"seated holder", holding("assise"), false, at_seven, false},
      {"postponed holder", holding("reportee"), false, at_seven, false},
      {"cancelled holder", holding("annulee"), false, at_seven, true},
      {"completed holder", holding("terminee"), false, at_seven, true},
      {"no-show holder", holding("no_show"), false, at_seven, true},
      {"half an hour later, whatever its length", holding("confirmee", "19:30"), false, at_seven, true},
      {"the same time written otherwise", holding("confirmee", "19:00:00"), false, at_seven, true},
      {"another day", Booking{.date = "2026-03-21"}, false, at_seven, true},
      {"the same slot on another table", holding("confirmee"), true, at_seven, true},
      {"a cancelled booking may get a table", {}, false, Booking{.status = "annulee"}, true},
      {"a completed one too", holding("confirmee"), true, Booking{.status = "terminee"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, otherwise the holders of earlier cases, nearly all at the same
    // date and time, would block the later ones.
    const auto t = table();
    if (c.holder) {
      auto holder = *c.holder;
      holder.table_id = c.elsewhere ? table() : t;
      const auto holder_id = book(holder);
      // Two hours for each holder, to show that the length plays no part in the decision.
      sql("UPDATE reservations SET estimated_duration_minutes = 120 WHERE id = ?", holder_id);
    }
    const auto id = book(c.target);
    events.take();
    const auto r = assign(id, t);
    if (c.accepted) {
      ASSERT_EQ(r.status, 200u) << r.body;
      EXPECT_EQ(r.json()["table_id"], t);
      EXPECT_EQ(r.json()["updated_at"], "2026-03-14T10:00:00+00:00");
      EXPECT_EQ(r.json()["status"], c.target.status);
    } else {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(r.body, R"({"error":"cette table est deja reservee sur ce creneau"})");
      // With no table and an untouched timestamp, the two parts join into 'none' and 'arranged'.
      EXPECT_EQ(column_of(id, "COALESCE(table_id, 'none') || updated_at"), "nonearranged");
    }
    // Assigning a table is not a change of status, so whether accepted or refused it leaves no
    // history, publishes nothing and keeps the table libre.
    EXPECT_EQ(history_of(id), 0);
    EXPECT_TRUE(events.take().empty());
    EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", t), "libre");
  }
}

TEST_F(ReservationTable, AReservationNeverBlocksItselfAndAFreedSlotCanBeTaken) {
  const auto t = table();
  const auto first = book();
  const auto second = book();
  ASSERT_EQ(assign(first, t).status, 200u);
  // Moving the clock lets the second assignment be told from the first: 10:01 in the reply shows
  // that the row was written again.
  clock->advance(std::chrono::minutes(1));
  const auto again = assign(first, t);
  ASSERT_EQ(again.status, 200u);
  EXPECT_EQ(again.json()["updated_at"], "2026-03-14T10:01:00+00:00");
  // Both bookings have the default slot, so the second is refused until the first moves to
  // no_show, which releases the table.
  EXPECT_EQ(assign(second, t).status, 400u);
  ASSERT_EQ(post("/api/reservations/" + first + "/no-show").status, 200u);
  EXPECT_EQ(assign(second, t).status, 200u);
}

// The table is not looked up beforehand: the foreign key refuses it, and the client sees the
// database error as a 500. An unknown reservation, by contrast, gets a proper 404.
TEST_F(ReservationTable, AnUnknownTableOrReservation) {
  const auto id = book();
  for (const std::string table_id : {"nowhere", ""}) {
    SCOPED_TRACE(table_id);
    const auto r = assign(id, table_id);
    EXPECT_EQ(r.status, 500u);
    EXPECT_EQ(r.body, R"({"error":"error returned from database: (code: 787) FOREIGN KEY constraint failed"})");
    EXPECT_EQ(column_of(id, "COALESCE(table_id, 'none') || updated_at"), "nonearranged");
  }
  const auto missing = assign("nowhere", table());
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"reservation introuvable"})");
}

// Checking the slot and writing the table must act as one step. If two requests could both find
// the slot free, two of the six bookings would end up on the same table, which the last count
// would show.
TEST_F(ReservationTable, OfAssignmentsAtOnceToOneSlotOneWins) {
  const auto t = table();
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(book());
  const auto replies = at_once(6, [&](HttpClient& own, int i) {
    return own.send_json("POST", "/api/reservations/" + ids[static_cast<std::size_t>(i)] + "/assign-table",
                         json{{"table_id", t}}, admin.headers);
  });
  EXPECT_EQ(count_status(replies, 200), 1);
  EXPECT_EQ(count_status(replies, 400), 5);
  EXPECT_EQ(count("reservations WHERE table_id = ?", t), 1);
}

}  // namespace
}  // namespace zel::test
