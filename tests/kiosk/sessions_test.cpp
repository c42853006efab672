/*
 * Checks the life of a kiosk session: starting it, the length of its window, reading it back and
 * saving its cart. Settings are replaced through with_general, requests go through the fixture,
 * and the stored row is often read beside the reply because refusals must leave it unchanged. The
 * clock moves only when a test advances it, so window ends can be compared as exact text.
 */
#include <string>
#include <vector>

#include "kiosk/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KioskSessions : public KioskTest {
 protected:
  // Takes raw JSON members, spliced in after "enabled". The text must not be empty, or the comma
  // before it would leave invalid JSON.
  void with_general(const std::string& general) {
    store_settings(state(), R"({"kiosk": {"general": {"enabled": true, )" + general + "}}}");
  }
};

TEST_F(KioskSessions, StartChecksTheOrderTypeAndItsSwitch) {
  struct Case {
    std::string general;
    std::string order_type;
    unsigned status;
    std::string error;
  };
  // The type is matched exactly, so "DINE_IN" is as invalid as "delivery". A switch closes its
  // type only with the boolean false; null and "false" leave it open. The "x" member is filler
  // that changes nothing.
  const std::vector<Case> cases = {
      {R"("x": 0)", "delivery", 400, "type de commande invalide"},
      {R"("x": 0)", "DINE_IN", 400, "type de commande invalide"},
      {R"("allow_takeaway": false)", "takeaway", 400, "ce type de commande n'est pas disponible sur cette borne"},
      {R"("allow_takeaway": false)", "dine_in", 200, ""},
      {R"("allow_dine_in": false)", "dine_in", 400, "ce type de commande n'est pas disponible sur cette borne"},
      {R"("allow_takeaway": null)", "takeaway", 200, ""},
      {R"("allow_takeaway": "false")", "takeaway", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.general + " " + c.order_type);
    with_general(c.general);
    const auto r = post("/api/kiosk/sessions", {{"order_type", c.order_type}}, kiosk);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.json(), json({{"error", c.error}}));
      continue;
    }
    const auto session = r.json();
    EXPECT_EQ(session["order_type"], c.order_type);
    EXPECT_EQ(session["status"], "active");
    EXPECT_EQ(session["kiosk_device_id"], "k1");
    for (const auto* key : {"guest_count", "table_hold_id", "waitlist_entry_id", "cart_json", "idempotency_key"}) {
      EXPECT_TRUE(session[key].is_null()) << key;
    }
    EXPECT_EQ(events.take(), std::vector<json>({{{"event", "kiosk.session.started"},
                                                 {"table_id", nullptr},
                                                 {"data", {{"device_id", "k1"}, {"session_id", session["id"]}}}}}));
  }
  // One row for each of the three accepted cases; refused starts store nothing.
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM kiosk_sessions"), 3);
}

TEST_F(KioskSessions, TimeoutSettingGivesTheWindow) {
  struct Case {
    std::string timeout;
    unsigned status;
    std::string expires_at;
  };
  // The default window is 120 seconds, so 10:02 marks a setting that was not used: a fraction, a
  // string, null, a number too big for a signed 64-bit integer, or an end outside the calendar's
  // range. For example, 300000000000 seconds is about 9500 years. 300 is used and gives 10:05.
  const std::vector<Case> cases = {
      {"300", 200, "2026-06-15T10:05:00+00:00"},
      {"2.5", 200, "2026-06-15T10:02:00+00:00"},
      {R"("300")", 200, "2026-06-15T10:02:00+00:00"},
      {"null", 200, "2026-06-15T10:02:00+00:00"},
      {"18446744073709551615", 200, "2026-06-15T10:02:00+00:00"},
      // Past the year 9999, or before the year 1.
      {"300000000000", 200, "2026-06-15T10:02:00+00:00"},
      {"-9223372036854775808", 200, "2026-06-15T10:02:00+00:00"},
      // On a clock that stands still, a window of 0 ends at the very instant it is read back.
      {"0", 200, "2026-06-15T10:00:00+00:00"},
      {"-5", 410, "2026-06-15T09:59:55+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    with_general(R"("inactivity_timeout_seconds": )" + c.timeout);
    const auto r = post("/api/kiosk/sessions", {{"order_type", "dine_in"}}, kiosk);
    ASSERT_EQ(r.status, c.status) << r.body;
    // Found by rowid because the 410 reply carries no id.
    const auto id = sql_text("SELECT id FROM kiosk_sessions ORDER BY rowid DESC LIMIT 1");
    EXPECT_EQ(sql_text("SELECT expires_at FROM kiosk_sessions WHERE id = ?", id), c.expires_at);
    // With -5 the row is stored with an end already past, then found lapsed when read back for the
    // reply. So the start fails but leaves a row, marked expired.
    if (c.status == 410) {
      EXPECT_EQ(r.json(), json({{"error", "session expiree"}}));
      EXPECT_EQ(sql_text("SELECT status FROM kiosk_sessions WHERE id = ?", id), "expired");
    }
  }
}

TEST_F(KioskSessions, ReadRefusesMissingEndedAndLapsedSessions) {
  const auto id = start_session();
  add_kiosk("k2", "Token-Deux");
  // A session is not tied to the kiosk that started it: a second device can read it.
  const auto other = get("/api/kiosk/sessions/" + id, {{"x-kiosk-token", "Token-Deux"}});
  ASSERT_EQ(other.status, 200u) << other.body;
  EXPECT_EQ(other.json()["id"], id);

  EXPECT_EQ(get("/api/kiosk/sessions/inconnue", kiosk).json(), json({{"error", "session introuvable"}}));

  // Equal to the window's end is still within it; one microsecond past, lapsed once, then ended.
  clock->advance(std::chrono::seconds(120));
  // Reading does not renew the window; otherwise the read one microsecond later would not find it
  // lapsed.
  EXPECT_EQ(get("/api/kiosk/sessions/" + id, kiosk).status, 200u);
  clock->advance(std::chrono::microseconds(1));
  const auto lapsed = get("/api/kiosk/sessions/" + id, kiosk);
  EXPECT_EQ(lapsed.status, 410u);
  EXPECT_EQ(lapsed.json(), json({{"error", "session expiree"}}));
  // The previous read marked the session as ended, so the same 410 now comes with the message for
  // an ended session.
  const auto ended = get("/api/kiosk/sessions/" + id, kiosk);
  EXPECT_EQ(ended.status, 410u);
  EXPECT_EQ(ended.json(), json({{"error", "session terminee"}}));

  const auto converted = start_session();
  sql("UPDATE kiosk_sessions SET status = 'converted' WHERE id = ?", converted);
  EXPECT_EQ(get("/api/kiosk/sessions/" + converted, kiosk).json(), json({{"error", "session terminee"}}));
  const auto unreadable = start_session();
  // An end that cannot be read as a time counts as lapsed.
  sql("UPDATE kiosk_sessions SET expires_at = 'demain' WHERE id = ?", unreadable);
  EXPECT_EQ(get("/api/kiosk/sessions/" + unreadable, kiosk).json(), json({{"error", "session expiree"}}));
}

TEST_F(KioskSessions, CartIsStoredAsCompactSortedText) {
  const auto id = start_session();
  struct Case {
    std::string body;
    std::string stored;
  };
  // Stored text is rebuilt from the parsed value: keys are sorted at each level, escapes become
  // UTF-8, 2.50 becomes 2.5, 1e2 becomes 100.0, and the last of two equal keys wins. A null cart
  // is stored as the text "null".
  const std::vector<Case> cases = {
      {R"({"cart": null})", "null"},
      {R"({"cart": []})", "[]"},
      {R"({"cart": {"b": 1, "a": {"d": [1, 2.50], "c": "\u00e9t\u00e9"}}})",
       "{\"a\":{\"c\":\"\xc3\xa9t\xc3\xa9\",\"d\":[1,2.5]},\"b\":1}"},
      {R"({"cart": {"a": 1, "a": 2}})", R"({"a":2})"},
      {R"({"cart": [3.0, 1e2, "x\"y"]})", R"([3.0,100.0,"x\"y"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Sent as raw text, since building it with json would sort the keys and merge duplicates
    // before the server saw them.
    const auto r = client.send_json("POST", "/api/kiosk/sessions/" + id + "/cart", c.body, kiosk);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["cart_json"], c.stored);
    EXPECT_EQ(sql_text("SELECT cart_json FROM kiosk_sessions WHERE id = ?", id), c.stored);
  }
}

TEST_F(KioskSessions, ACartHoldsWhatAConfirmationMayCarry) {
  const auto id = start_session();
  const auto target = "/api/kiosk/sessions/" + id + "/cart";
  const auto line = [](const std::string& notes) {
    return json{{"menu_item_id", "dish"}, {"quantity", 1}, {"notes", notes}};
  };
  // Both carts sit exactly on a limit, 1000 characters and then 500 lines, and must pass. The
  // second replaces the first and is the one kept in saved.
  ASSERT_EQ(post(target, {{"cart", json::array({line(std::string(1000, 'n'))})}}, kiosk).status, 200u);
  ASSERT_EQ(post(target, {{"cart", json(std::vector<json>(500, line("")))}}, kiosk).status, 200u);
  const auto saved = sql_text("SELECT cart_json FROM kiosk_sessions WHERE id = ?", id);

  struct Case {
    std::string name;
    json cart;
    std::string error;
  };
  // Each case breaks one limit: keys count as text too, and the last has only 300 entries, under
  // the 500 allowed, but 300 times 900 characters of notes is 270000 bytes, above 262144.
  const std::vector<Case> cases = {
      {"long text", {{"items", {line(std::string(1001, 'n'))}}}, "texte trop long : panier (1000 caracteres au plus)"},
      {"long key", {{std::string(1001, 'k'), 1}}, "texte trop long : panier (1000 caracteres au plus)"},
      {"too many lines", json(std::vector<json>(501, line(""))), "le panier compte trop de lignes (500 au plus)"},
      {"too many lists of lines", json(std::vector<json>(300, json::array({line(std::string(900, 'n'))}))),
       "le panier est trop volumineux (262144 octets au plus)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = post(target, {{"cart", c.cart}}, kiosk);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json(), json({{"error", c.error}}));
  }
  // None of the refused carts replaced the saved one.
  EXPECT_EQ(sql_text("SELECT cart_json FROM kiosk_sessions WHERE id = ?", id), saved);
}

TEST_F(KioskSessions, CartSetsThePartySizeOnlyWhenGivenAndRenewsTheWindow) {
  const auto id = start_session();
  const auto target = "/api/kiosk/sessions/" + id + "/cart";
  EXPECT_TRUE(post(target, {{"cart", 1}}, kiosk).json()["guest_count"].is_null());
  // The party size is stored as given, even when negative. A null, like a missing value, leaves
  // the earlier one alone.
  EXPECT_EQ(post(target, {{"cart", 1}, {"guest_count", -3}}, kiosk).json()["guest_count"], -3);
  EXPECT_EQ(post(target, {{"cart", 1}, {"guest_count", nullptr}}, kiosk).json()["guest_count"], -3);

  // A session past its window but not yet marked is saved to and renewed.
  clock->advance(std::chrono::seconds(500));
  // Saving is more lenient than reading, which would refuse this session with 410. The new end
  // counts from now: 10:08:20 plus 120 seconds is 10:10:20.
  const auto late = post(target, {{"cart", 1}, {"guest_count", 4}}, kiosk);
  ASSERT_EQ(late.status, 200u) << late.body;
  EXPECT_EQ(late.json()["expires_at"], "2026-06-15T10:10:20+00:00");

  struct Refusal {
    std::string body;
    HeaderList headers;
    unsigned status;
  };
  // The second case sends no token and still gets 422 rather than 401, so the body is checked
  // before the device. A repeated top-level "cart" is refused, although repeated keys inside a
  // cart are merged. Leaving "cart" out is refused, while null is a valid cart.
  const std::vector<Refusal> refusals = {
      {R"({"guest_count": 2})", kiosk, 422},
      {R"({"cart": 1, "cart": 2})", {}, 422},
      {R"({"cart": 1, "guest_count": 2.5})", kiosk, 422},
      {R"({"cart": 1, "guest_count": "2"})", kiosk, 422},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(client.send_json("POST", target, r.body, r.headers).status, r.status);
  }
  EXPECT_EQ(sql_text("SELECT guest_count || ' ' || cart_json FROM kiosk_sessions WHERE id = ?", id), "4 1");

  EXPECT_EQ(post("/api/kiosk/sessions/inconnue/cart", {{"cart", 1}}, kiosk).status, 404u);
  // Saving to an unknown id must not create a session.
  EXPECT_EQ(sql_count(state(), "SELECT COUNT(*) FROM kiosk_sessions"), 1);
  // No WHERE is needed, as the count above has just shown a single row.
  sql("UPDATE kiosk_sessions SET status = 'converted'");
  const auto ended = post(target, {{"cart", 2}}, kiosk);
  EXPECT_EQ(ended.json(), json({{"error", "session terminee"}}));
  EXPECT_EQ(sql_text("SELECT cart_json FROM kiosk_sessions"), "1");
}

}  // namespace
}  // namespace zel::test
