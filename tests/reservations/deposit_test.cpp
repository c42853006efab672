/*
 * Exercises the refund of a booking's deposit: which refusal comes first, when a no-show loses the
 * deposit, and who may refund. A refund changes only deposit_refunded and updated_at on the
 * booking and leaves payments as they are. Arranged bookings carry the text "arranged" in
 * updated_at, so a refusal that wrote anything would show there.
 */
#include <gtest/gtest.h>

#include "reservations/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DepositRefund : public Reservations {
 protected:
  HttpResponse refund(const std::string& id, const HeaderList& headers) {
    return client.request("POST", "/api/reservations/" + id + "/refund-deposit", "", headers);
  }
  // Uses the gerant, whose role holds the payment right, so tests of other rules are not stopped
  // by the permission check.
  HttpResponse refund(const std::string& id) { return refund(id, gerant.headers); }
};

// Payment is checked before an earlier refund: a booking marked refunded but never paid is told
// that nothing was paid.
TEST_F(DepositRefund, TheChecksComeInTheirOrder) {
  struct Case {
    std::string name;
    Booking booking;
    unsigned status;
    std::string error;  // empty when accepted
  };
  // The paid flag decides, not the amount, so a paid deposit of 0 can be refunded. The status does
  // not matter here either, as the seated case shows.
  const std::vector<Case> cases = {
      {"not paid", {.deposit_amount = 30000}, 400, "aucun acompte paye sur cette reservation"},
      {"not paid but marked refunded",
       {.deposit_amount = 30000, .deposit_refunded = 1},
       400,
       "aucun acompte paye sur cette reservation"},
      {"already refunded",
       {.deposit_amount = 30000, .deposit_paid = 1, .deposit_refunded = 1},
       400,
       "acompte deja rembourse"},
      {"paid, amount 0", {.deposit_paid = 1}, 200, ""},
      {"paid, seated",
       {.status = "assise", .deposit_amount = 100, .deposit_paid = 1, .deposit_method = "carte"},
       200,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = book(c.booking);
    // Taken before the refund so that a refusal can be compared with the whole booking, updated_at
    // included.
    const auto before = get("/api/reservations/" + id).json();
    const auto r = refund(id);
    EXPECT_EQ(r.status, c.status);
    if (!c.error.empty()) {
      EXPECT_EQ(r.json(), json({{"error", c.error}}));
      EXPECT_EQ(get("/api/reservations/" + id).json(), before);
      continue;
    }
    auto expected = before;
    // Every other field, the status among them, must come back as it was.
    expected["deposit_refunded"] = 1;
    expected["updated_at"] = "2026-03-14T10:00:00+00:00";
    EXPECT_EQ(r.json(), expected);
    // The flag set by the first refund blocks a second one.
    EXPECT_EQ(refund(id).body, R"({"error":"acompte deja rembourse"})");
  }
  EXPECT_EQ(refund("nowhere").body, R"({"error":"reservation introuvable"})");
  // Two refunds were accepted above, so these zero counts show that even a successful refund
  // writes no payment, history or activity row and sends no event.
  EXPECT_EQ(count("payments"), 0);
  EXPECT_EQ(count("reservation_status_history"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(DepositRefund, ANoShowForfeitsOnlyWhenTheSettingIsTrue) {
  struct Case {
    std::optional<std::string> stored;  // none: never saved
    std::string status;
    bool refused;
  };
  const std::string forfeit = R"({"reservations":{"forfeit_deposit_on_no_show":true}})";
  // Only the JSON boolean true forfeits; the text "true", the number 1, a wrong shape and
  // unreadable settings all allow the refund. Settings stay stored from one case to the next, so
  // the never-saved case has to come first. The last three cases show that the setting touches
  // no_show alone.
  const std::vector<Case> cases = {
      {{}, "no_show", false},
      {forfeit, "no_show", true},
      {R"({"reservations":{"forfeit_deposit_on_no_show":false}})", "no_show", false},
      {R"({"reservations":{"forfeit_deposit_on_no_show":"true"}})", "no_show", false},
      {R"({"reservations":{"forfeit_deposit_on_no_show":1}})", "no_show", false},
      {R"({"reservations":true})", "no_show", false},
      {"not json {", "no_show", false},
      {forfeit, "annulee", false},
      {forfeit, "terminee", false},
      {forfeit, "confirmee", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(never saved)") + " " + c.status);
    if (c.stored) store_settings(server.state(), *c.stored);
    const auto id = book({.status = c.status, .deposit_amount = 5000, .deposit_paid = 1});
    const auto r = refund(id);
    if (c.refused) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(r.body, R"({"error":"acompte perdu (no-show) selon la politique configuree -- remboursement refuse"})");
      EXPECT_EQ(column_of(id, "deposit_refunded || updated_at"), "0arranged");
    } else {
      EXPECT_EQ(r.status, 200u) << r.body;
      EXPECT_EQ(column_of(id, "deposit_refunded"), "1");
    }
  }
}

// The refund takes the deposit off the bill at seating, so it needs the right of the deposit's
// own fields, checked before anything is written.
TEST_F(DepositRefund, TheRefundNeedsTheRightToTakePayments) {
  const auto allowed = staff_member("chef_service");
  const auto withheld = staff_member("gerant");
  // An override beats the role in both directions: 1 gives the right to a chef_service, 0 takes it
  // from a gerant.
  sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES ('o1', ?, 'payments.create', "
      "1), ('o2', ?, 'payments.create', 0)",
      allowed.id, withheld.id);
  struct Case {
    std::string name;
    HeaderList headers;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"admin", admin.headers, 200},
      {"gerant", gerant.headers, 200},
      {"chef_service", chef_service.headers, 403},
      {"chef_service granted", allowed.headers, 200},
      {"gerant withheld", withheld.headers, 403},
      {"caissier", staff_member("caissier").headers, 403},
      {"serveur", staff_member("serveur").headers, 403},
      {"no token", {}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own booking, because one already refunded would answer 400 to the next
    // caller.
    const auto id = book({.deposit_amount = 5000, .deposit_paid = 1});
    const auto r = refund(id, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(column_of(id, "deposit_refunded"), c.status == 200 ? "1" : "0");
    if (c.status == 403) {
      EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
      EXPECT_EQ(column_of(id, "updated_at"), "arranged");
    }
  }
}

// Seating turns the paid deposit into a payment of 9000. Refunding afterwards marks the booking
// only, so that payment keeps its status and amount.
TEST_F(DepositRefund, ARefundAfterSeatingLeavesTheDepositPayment) {
  const auto id = book({.status = "arrivee", .table_id = table(), .deposit_amount = 9000, .deposit_paid = 1});
  ASSERT_EQ(post("/api/reservations/" + id + "/create-order").status, 200u);
  ASSERT_EQ(refund(id).status, 200u);
  EXPECT_EQ(sql_text("SELECT status || amount FROM payments"), "valide9000.0");
}

}  // namespace
}  // namespace zel::test
