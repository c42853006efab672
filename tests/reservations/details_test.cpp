/*
 * Covers one existing reservation: reading it, editing its fields, rescheduling and cancelling it.
 * An edit through patch changes fields and updated_at but never adds a history row, whereas a
 * reschedule or confirmation moves the status and adds one. The tests read the booking back after
 * a request, since a refusal must leave the stored row untouched. Bookings are arranged with
 * updated_at set to "arranged", which any accepted edit replaces with the server's time.
 */
#include <gtest/gtest.h>

#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// The fixed time the server is expected to stamp into updated_at on each accepted edit.
constexpr const char* kDetailsNow = "2026-03-14T10:00:00+00:00";

class ReservationDetails : public Reservations {
 protected:
  // Every column that may hold NULL holds a value.
  std::string full() {
    const auto id = book({.status = "confirmee", .notes = "n", .deposit_amount = 100, .deposit_method = "carte"});
    // Written straight to the table, which leaves updated_at at "arranged" for the checks that
    // look for it.
    sql("UPDATE reservations SET client_phone = 'p', estimated_duration_minutes = 60 WHERE id = ?", id);
    return id;
  }
  json stored(const std::string& id) { return get("/api/reservations/" + id).json(); }
};

TEST_F(ReservationDetails, ReadingOneReservation) {
  const auto id = full();
  const auto r = get("/api/reservations/" + id, chef_service.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["client_phone"], "p");
  EXPECT_EQ(r.json()["estimated_duration_minutes"], 60);
  const auto missing = get("/api/reservations/nowhere");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"reservation introuvable"})");
}

// An absent field is left alone. A null empties a column that may hold NULL and is ignored for the
// others.
TEST_F(ReservationDetails, AnUpdateTellsAbsentNullAndValueApart) {
  struct Case {
    std::string name;
    json body;
    json changes;  // over the reservation as it was; updated_at always changes
  };
  // Unlike creation, an edit keeps the blanks around a name. Its array order also differs from
  // creation: after the guests come notes, duration, amount, paid flag and method, with no table
  // or zone. In the array case the trailing null therefore empties deposit_method.
  const std::vector<Case> cases = {
      {"nothing", json::object(), json::object()},
      {"null empties the columns that may hold it",
       {{"client_phone", nullptr},
        {"notes", nullptr},
        {"estimated_duration_minutes", nullptr},
        {"deposit_method", nullptr}},
       {{"client_phone", nullptr},
        {"notes", nullptr},
        {"estimated_duration_minutes", nullptr},
        {"deposit_method", nullptr}}},
      {"null leaves the others",
       {{"client_name", nullptr},
        {"reservation_date", nullptr},
        {"reservation_time", nullptr},
        {"guest_count", nullptr},
        {"deposit_amount", nullptr},
        {"deposit_paid", nullptr}},
       json::object()},
      {"values as sent",
       {{"client_name", " Bintou "}, {"guest_count", 0}, {"deposit_amount", -5}, {"reservation_time", "20:00:00"}},
       {{"client_name", " Bintou "}, {"guest_count", 0}, {"deposit_amount", -5.0}, {"reservation_time", "20:00:00"}}},
      {"a paid deposit",
       {{"deposit_paid", true}, {"deposit_method", "especes"}},
       {{"deposit_paid", 1}, {"deposit_method", "especes"}}},
      {"the array form",
       json::array({"Ami", "0102", "2026-05-01", "21:00", 4, "terrasse", 75, 2500, false, nullptr}),
       {{"client_name", "Ami"},
        {"client_phone", "0102"},
        {"reservation_date", "2026-05-01"},
        {"reservation_time", "21:00"},
        {"guest_count", 4},
        {"notes", "terrasse"},
        {"estimated_duration_minutes", 75},
        {"deposit_amount", 2500.0},
        {"deposit_paid", 0},
        {"deposit_method", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = full();
    auto expected = stored(id);
    // update stores a null from the changes as a value and does not remove the key, so an emptied
    // column is compared as null.
    expected.update(c.changes);
    // Even an empty body counts as an edit and renews the time.
    expected["updated_at"] = kDetailsNow;
    events.take();
    const auto r = patch(id, c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json(), expected);
    // The reply is compared first, then a fresh read, so the answer cannot differ from what was
    // stored.
    EXPECT_EQ(stored(id), expected);
    EXPECT_EQ(history_of(id), 0);
    EXPECT_TRUE(events.take().empty());
  }
  // Marking a deposit as paid through an edit records no payment.
  EXPECT_EQ(count("payments"), 0);
}

TEST_F(ReservationDetails, AnUpdateWritesTheMethodBeforeTheFlagAndAllOrNothing) {
  sql("CREATE TABLE seen (method TEXT)");
  // The trigger notes which method the row holds at the moment the flag is written. If the flag
  // were written first, it would note "carte", the method set by full(), instead of
  // "mobile_money".
  sql("CREATE TRIGGER flag_set AFTER UPDATE OF deposit_paid ON reservations BEGIN "
      "INSERT INTO seen VALUES (NEW.deposit_method); END");
  const auto id = full();
  ASSERT_EQ(patch(id, {{"deposit_paid", true}, {"deposit_method", "mobile_money"}}).status, 200u);
  EXPECT_EQ(sql_text("SELECT method FROM seen"), "mobile_money");

  const auto other = full();
  // Makes the write of guest_count fail while the same request also changes the name, to show that
  // the name change does not survive.
  sql("CREATE TRIGGER refuse_guests BEFORE UPDATE OF guest_count ON reservations BEGIN "
      "SELECT RAISE(ABORT, 'guests refused'); END");
  const auto r = patch(other, {{"client_name", "Changed"}, {"guest_count", 3}});
  EXPECT_EQ(r.status, 500u);
  // 1811 is SQLite's extended code for a constraint raised by a trigger; the trigger's own message
  // follows it.
  EXPECT_EQ(r.body, R"({"error":"error returned from database: (code: 1811) guests refused"})");
  EXPECT_EQ(column_of(other, "client_name || '|' || updated_at"), "Client|arranged");
}

TEST_F(ReservationDetails, TheDepositNeedsTheRightToTakePayments) {
  const auto id = full();
  const auto allowed = staff_member("chef_service");
  // The override gives this one member the right that the chef_service role lacks.
  sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES ('o', ?, 'payments.create', 1)",
      allowed.id);
  struct Case {
    std::string name;
    HeaderList headers;
    json body;
    unsigned status;
  };
  // The presence of a deposit field is enough to require the right, even a null deposit_paid that
  // would change nothing. The notes sent along with it are refused too, so no part of such a body
  // is applied.
  const std::vector<Case> cases = {
      {"chef_service marks paid", chef_service.headers, {{"deposit_paid", true}}, 403},
      {"chef_service sets the amount", chef_service.headers, {{"deposit_amount", 5000}}, 403},
      {"chef_service empties the method", chef_service.headers, {{"deposit_method", nullptr}}, 403},
      {"even a null flag", chef_service.headers, {{"notes", "x"}, {"deposit_paid", nullptr}}, 403},
      {"chef_service with the right", allowed.headers, {{"deposit_paid", true}}, 200},
      {"gerant", gerant.headers, {{"deposit_amount", 7000}}, 200},
      {"chef_service without deposit fields", chef_service.headers, {{"notes", "fenetre"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one booking and the accepted ones change it, so the comparison needs a fresh
    // copy each time.
    const auto before = stored(id);
    const auto r = patch(id, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
      EXPECT_EQ(stored(id), before);
    }
  }
}

TEST_F(ReservationDetails, UpdatesThatAreRefusedOrFindNothing) {
  struct Case {
    std::string name;
    std::string id;
    json body;
    unsigned status;
    std::string error;
  };
  const auto id = full();
  // An unknown id gives 404 even when the body asks for no change. The amount limit holds on the
  // negative side too, as -1e10 shows.
  const std::vector<Case> cases = {
      {"unknown id", "nowhere", {{"notes", "x"}}, 404, "reservation introuvable"},
      {"unknown id, empty body", "nowhere", json::object(), 404, "reservation introuvable"},
      {"notes too long",
       id,
       {{"notes", std::string(2001, 'x')}},
       400,
       "texte trop long : notes (2000 caracteres au plus)"},
      {"phone too long",
       id,
       {{"client_phone", std::string(51, '1')}},
       400,
       "texte trop long : telephone (50 caracteres au plus)"},
      {"amount past the limit", id, {{"deposit_amount", -1e10}}, 400, "montant invalide"},
      {"crowd", id, {{"guest_count", 5000}}, 400, "valeur hors limites : nombre de couverts (entre -1000 et 1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = patch(c.id, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
  }
  // Editing an unknown id must not create a row, and the refused edits must not even renew
  // updated_at.
  EXPECT_EQ(count("reservations"), 1);
  EXPECT_EQ(column_of(id, "updated_at"), "arranged");
  // Final statuses can still be edited, and an edit moves no status.
  for (const std::string status : {"terminee", "annulee", "no_show", "confirmee"}) {
    SCOPED_TRACE(status);
    const auto other = book({.status = status});
    const auto r = patch(other, {{"reservation_date", "2026-06-01"}});
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.json()["status"], status);
    EXPECT_EQ(history_of(other), 0);
  }
}

TEST_F(ReservationDetails, ARescheduleKeepsTheTableAndMustBeConfirmedBeforeTheNext) {
  const auto t = table();
  const auto id = book({.table_id = t});
  // The array form holds the date, then the time.
  const auto first = post("/api/reservations/" + id + "/report", json::array({"2026-03-22", "20:00"}), gerant.headers);
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_EQ(first.json()["status"], "reportee");
  EXPECT_EQ(first.json()["table_id"], t);
  // A booking already in reportee cannot be moved to it again. The new date and time are dropped
  // with the refused transition, so the first ones remain.
  const auto again =
      post("/api/reservations/" + id + "/report", {{"reservation_date", "2026-03-23"}, {"reservation_time", "21:00"}});
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, R"({"error":"transition invalide : reportee -> reportee"})");
  EXPECT_EQ(column_of(id, "reservation_date || ' ' || reservation_time"), "2026-03-22 20:00");
  // Confirming leaves reportee, which makes the next reschedule a valid transition.
  ASSERT_EQ(post("/api/reservations/" + id + "/confirm").status, 200u);
  const auto after =
      post("/api/reservations/" + id + "/report", {{"reservation_date", "2026-03-23"}, {"reservation_time", "21:00"}});
  ASSERT_EQ(after.status, 200u);
  EXPECT_EQ(after.json()["reservation_date"], "2026-03-23");
  // Two reschedules and one confirmation make three rows; the refused attempt added none.
  EXPECT_EQ(history_of(id), 3);
  // The booking is in reportee again, so this request would fail on the transition as well.
  // Getting the length message shows that the text is checked first.
  const auto long_date = post("/api/reservations/" + id + "/report",
                              {{"reservation_date", std::string(40, '2')}, {"reservation_time", "21:00"}});
  EXPECT_EQ(long_date.body, R"x({"error":"texte trop long : date (32 caracteres au plus)"})x");
}

TEST_F(ReservationDetails, ACancellationNoteIsAppendedToTheNotes) {
  struct Case {
    std::string name;
    std::optional<std::string> notes;
    json body;
    std::string after;  // "NULL" for NULL
  };
  // Without a reason the notes stay as they are. With one, the separator depends on whether notes
  // are NULL, not on whether they are empty: empty notes give " | Annulation : retard", while NULL
  // gives the text alone. An empty reason still counts as given and leaves the bare prefix.
  const std::vector<Case> cases = {
      {"no reason", "vip", json::object(), "vip"},
      {"a null reason", {}, {{"reason", nullptr}}, "NULL"},
      {"an empty array", "vip", json::array(), "vip"},
      {"on no notes", {}, {{"reason", "retard"}}, "Annulation : retard"},
      {"on some notes", "vip", {{"reason", "retard"}}, "vip | Annulation : retard"},
      {"on empty notes", "", {{"reason", "retard"}}, " | Annulation : retard"},
      {"an empty reason", {}, {{"reason", ""}}, "Annulation : "},
      {"the array form", "vip", json::array({"malade"}), "vip | Annulation : malade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = book({.notes = c.notes});
    const auto r = post("/api/reservations/" + id + "/cancel", c.body, chef_service.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["status"], "annulee");
    // Translates the "NULL" marker into a JSON null, which is how the reply shows missing notes;
    // the column check below uses the marker itself.
    EXPECT_EQ(r.json()["notes"], c.after == "NULL" ? json() : json(c.after));
    EXPECT_EQ(column_of(id, "notes"), c.after);
  }
}

// The note and the status change stand or fall together. A cancelled booking is refused as well,
// so a repeated cancel cannot append a second note.
TEST_F(ReservationDetails, ARefusedCancellationLeavesTheNotes) {
  for (const std::string status : {"assise", "terminee", "no_show", "annulee"}) {
    SCOPED_TRACE(status);
    const auto id = book({.status = status, .notes = "vip"});
    const auto r = post("/api/reservations/" + id + "/cancel", {{"reason", "retard"}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json()["error"], "transition invalide : " + status + " -> annulee");
    EXPECT_EQ(column_of(id, "notes"), "vip");
  }
  const auto missing = post("/api/reservations/nowhere/cancel", {{"reason", "retard"}});
  EXPECT_EQ(missing.status, 404u);
  const auto id = book();
  // One character past the limit of 500, on a booking that could otherwise be cancelled, so only
  // the length can cause the refusal.
  const auto too_long = post("/api/reservations/" + id + "/cancel", {{"reason", std::string(501, 'r')}});
  EXPECT_EQ(too_long.body, R"x({"error":"texte trop long : motif (500 caracteres au plus)"})x");
  // COALESCE keeps the NULL notes from turning the whole joined text into NULL.
  EXPECT_EQ(column_of(id, "status || COALESCE(notes, 'NULL')"), "en_attenteNULL");
}

}  // namespace
}  // namespace zel::test
