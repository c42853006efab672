/*
 * Checks what a kiosk request meets before and around its route: the token header, the device's
 * status, the channel switches and the last-seen stamp. The tests change the stored settings or
 * device rows, send requests through the fixture, and compare replies, rows and events.
 * Configuration and assistance are covered here too, because configuration answers while the
 * channel is off and assistance does not.
 */
#include <string>
#include <vector>

#include "kiosk/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KioskGate : public KioskTest {};

TEST_F(KioskGate, RefusesInTheOrderOfItsChecks) {
  add_kiosk("blocked", "Token-Bloque", "blocked");
  add_kiosk("disabled", "Token-Desactive", "disabled");
  // What the database stores for k1. Sending it as a token must fail, so reading the device table
  // is not enough to pass as a kiosk.
  const auto stored_hash = kiosk::kiosk_token_hash("Token-Un");
  struct Case {
    const char* name;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // A header that is absent or not visible ASCII counts as missing, while an empty one is looked
  // up and found unknown. Tokens are case-sensitive; header names are not.
  const std::vector<Case> cases = {
      {"no header", {}, 401, "token borne manquant"},
      {"not visible ascii", {{"x-kiosk-token", "Tok\xc3\xa9n"}}, 401, "token borne manquant"},
      {"empty", {{"x-kiosk-token", ""}}, 401, "borne inconnue"},
      {"other letter case", {{"x-kiosk-token", "token-un"}}, 401, "borne inconnue"},
      {"the stored hash", {{"x-kiosk-token", stored_hash}}, 401, "borne inconnue"},
      {"blocked", {{"x-kiosk-token", "Token-Bloque"}}, 403, "borne bloquee"},
      {"disabled", {{"x-kiosk-token", "Token-Desactive"}}, 403, "borne desactivee"},
      {"header name in capitals", {{"X-Kiosk-Token", "Token-Un"}}, 200, ""},
  };
  // The second round shows the order of the checks: with the channel off, bad tokens and refused
  // devices keep their own errors, and only the request that would have passed gets the channel's
  // 403.
  for (const bool channel_on : {true, false}) {
    store_settings(state(), channel_on ? kOn : "{}");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (channel_on ? ", channel on" : ", channel off"));
      const auto r = get("/api/kiosk/tables", c.headers);
      if (c.status == 200 && !channel_on) {
        EXPECT_EQ(r.status, 403u);
        EXPECT_EQ(r.json(), json({{"error", "le canal borne est desactive"}}));
        continue;
      }
      ASSERT_EQ(r.status, c.status) << r.body;
      if (!c.error.empty()) {
        EXPECT_EQ(r.json(), json({{"error", c.error}}));
      }
    }
  }
}

TEST_F(KioskGate, ChannelFollowsTheExactTypesOfItsTwoSwitches) {
  struct Case {
    std::string settings;
    bool on;
  };
  // The two switches fail in opposite directions. "enabled" must be the boolean true, so "true", 1
  // and null leave the channel off. The order_channels entry closes it only with the boolean
  // false, so null, "false" and 0 leave it open.
  const std::vector<Case> cases = {
      {"{}", false},
      {"ceci n'est pas du JSON", false},
      {kOn, true},
      {R"({"kiosk": {"general": {"enabled": "true"}}})", false},
      {R"({"kiosk": {"general": {"enabled": 1}}})", false},
      {R"({"kiosk": {"general": {"enabled": null}}})", false},
      {R"({"kiosk": {"general": {"enabled": true}}, "order_channels": {"kiosk": false}})", false},
      {R"({"kiosk": {"general": {"enabled": false}}, "order_channels": {"kiosk": true}})", false},
      {R"({"kiosk": {"general": {"enabled": true}}, "order_channels": {"kiosk": null}})", true},
      {R"({"kiosk": {"general": {"enabled": true}}, "order_channels": {"kiosk": "false"}})", true},
      {R"({"kiosk": {"general": {"enabled": true}}, "order_channels": {"kiosk": 0}})", true},
      {R"({"kiosk": {"general": {"enabled": true}}, "order_channels": "off"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    store_settings(state(), c.settings);
    const auto gated = post("/api/kiosk/assistance", {{"step", "menu"}}, kiosk);
    EXPECT_EQ(gated.status, c.on ? 200u : 403u) << gated.body;
    const auto config = get("/api/kiosk/config", kiosk);
    ASSERT_EQ(config.status, 200u) << config.body;
    // The reply carries the combined state, not the stored value: enabled true with
    // order_channels.kiosk false reads back as false. The route itself answers 200 in every case,
    // even when the settings are not JSON.
    EXPECT_EQ(config.json()["kiosk"]["general"]["enabled"], c.on);
  }
}

TEST_F(KioskGate, StampsEveryAcceptedRequestAndNoRefusedDevice) {
  add_kiosk("blocked", "Token-Bloque", "blocked");
  const auto first = get("/api/kiosk/config", kiosk);
  ASSERT_EQ(first.status, 200u) << first.body;
  // The reply shows the device as it was before this request's stamp, hence null here while the
  // row already holds 10:00.
  EXPECT_TRUE(first.json()["device"]["last_seen_at"].is_null());
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'k1'"), "2026-06-15T10:00:00+00:00");

  clock->advance(std::chrono::minutes(1));
  store_settings(state(), "{}");
  // Refused by the channel, yet stamped: the device was accepted before the channel was checked.
  EXPECT_EQ(get("/api/kiosk/tables", kiosk).status, 403u);
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'k1'"), "2026-06-15T10:01:00+00:00");
  EXPECT_EQ(get("/api/kiosk/config", kiosk).json()["device"]["last_seen_at"], "2026-06-15T10:01:00+00:00");

  EXPECT_EQ(get("/api/kiosk/config", {{"x-kiosk-token", "Token-Bloque"}}).status, 403u);
  // The blocked device was recognised but refused, so its column is still null, which sql_text
  // gives as the text "NULL".
  EXPECT_EQ(sql_text("SELECT last_seen_at FROM kiosk_devices WHERE id = 'blocked'"), "NULL");
}

TEST_F(KioskGate, ConfigurationCopiesTheSectionsWithTheChannelState) {
  store_settings(state(), R"({"restaurant": {"name": "Chez Zel"}, "digital_menu": {"columns": 2},
      "kiosk": {"general": {"enabled": true, "allow_takeaway": "oui"}, "floor_plan": {"auto_recommend": false}},
      "order_channels": {"kiosk": false}})");
  const auto r = get("/api/kiosk/config", kiosk);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto config = r.json();
  // Compared whole, so any extra field, such as the token's hash, would fail the test.
  // visible_zone_ids is passed on as its stored text, not as an array.
  EXPECT_EQ(config["device"], json({{"id", "k1"},
                                    {"name", "Borne k1"},
                                    {"status", "active"},
                                    {"visible_zone_ids", "[]"},
                                    {"last_seen_at", nullptr},
                                    {"revoked_at", nullptr},
                                    {"created_at", "c"},
                                    {"updated_at", "u"}}));
  EXPECT_EQ(config["restaurant"]["name"], "Chez Zel");
  EXPECT_EQ(config["digital_menu"]["columns"], 2);
  // False because of order_channels, although the general section says true. The other values show
  // that a stored "oui" is kept untouched and that an absent timeout is filled in with 120.
  EXPECT_EQ(config["kiosk"]["general"]["enabled"], false);
  EXPECT_EQ(config["kiosk"]["general"]["allow_takeaway"], "oui");
  EXPECT_EQ(config["kiosk"]["general"]["inactivity_timeout_seconds"], 120);
  EXPECT_EQ(config["kiosk"]["floor_plan"]["auto_recommend"], false);

  // A general section that is not an object is left as it stands.
  store_settings(state(), R"({"kiosk": {"general": "aucun"}})");
  EXPECT_EQ(get("/api/kiosk/config", kiosk).json()["kiosk"]["general"], "aucun");
}

TEST_F(KioskGate, AssistanceIsAnnouncedAndLoggedEachTime) {
  // An empty step is accepted, and is announced and logged like the others.
  for (const std::string step : {"paiement", "", "etape \xc3\xa9lue"}) {
    SCOPED_TRACE(step);
    const auto r = post("/api/kiosk/assistance", {{"step", step}}, kiosk);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json(), json({{"ok", true}}));
    const auto sent = events.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["event"], "assistance.requested");
    EXPECT_EQ(
        sent[0]["data"],
        json({{"at", "2026-06-15T10:00:00+00:00"}, {"device_id", "k1"}, {"device_name", "Borne k1"}, {"step", step}}));
  }
  // COALESCE is needed because joining a NULL with || makes the whole text NULL. The clock does
  // not move, so rowid gives the order of insertion where times would tie.
  EXPECT_EQ(sql_column(state(),
                       "SELECT detail || '|' || device || '|' || module || '|' || COALESCE(user_id, 'none') "
                       "FROM activity_log WHERE action = 'kiosk.assistance_requested' ORDER BY rowid"),
            (std::vector<std::string>{"paiement|Borne k1|kiosk|none", "|Borne k1|kiosk|none",
                                      "etape \xc3\xa9lue|Borne k1|kiosk|none"}));

  // One character over the limit of 200.
  const auto long_step = post("/api/kiosk/assistance", {{"step", std::string(201, 'x')}}, kiosk);
  EXPECT_EQ(long_step.status, 400u);
  EXPECT_EQ(long_step.json(), json({{"error", "texte trop long : step (200 caracteres au plus)"}}));
}

}  // namespace
}  // namespace zel::test
