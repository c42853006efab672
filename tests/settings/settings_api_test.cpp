/*
 * Runs the settings routes over HTTP against a test server and checks each outcome in up to four
 * places: the reply, the stored row, the activity log and the published events. A test usually
 * puts text in the row with the fixture's helpers, sends requests under a chosen role, then reads
 * the row back directly, so a right reply cannot hide a wrong write. Start-up has already written
 * a recovery code section to that row, which is why some comparisons set it aside and others first
 * replace the whole text. Refused saves are expected to leave the row, the log and the events as
 * they were.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "settings/defaults.hpp"
#include "settings/save.hpp"
#include "settings/store.hpp"
#include "support/log_capture.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// Compared byte for byte with reply bodies, so the keys stand in ascending order and the numbers
// in the form the server writes. A changed default in one of the five public sections has to be
// changed here too.
constexpr const char* kPublicDefaults =
    R"({"appearance":{"theme":"dark"},"digital_menu":{"allow_call_server":true,"allow_request_bill":true,)"
    R"("attach_mode":"code_required","show_allergens":true,"show_nutrition_info":false,"show_prices":true,)"
    R"("show_promotions":true,"show_videos":true},"digital_menu_theme":{"animation_intensity":"balanced",)"
    R"("animations_enabled":true,"card_style":"photo_forward","color_accent":null,"color_background":null,)"
    R"("color_button":null,"color_primary":null,"color_secondary":null,"color_text":null,"cover_image":null,)"
    R"("density":"comfortable","font_body":null,"font_heading":null,"kiosk_welcome_image":null,"logo":null,)"
    R"("logo_dark":null,"logo_light":null,"mode":"auto","preset":"moderne","radius":"medium",)"
    R"("shadow_intensity":"subtle"},"restaurant":{"address":"","currency":"Ar","language":"fr",)"
    R"("legal_message":"","logo":null,"name":"Restaurant Selvanto","nif":"","nif_stat":"","pays":"","phone":"",)"
    R"("raison_sociale":"","rcs":"","stat":"","ticket_message":"Merci pour votre visite !","ville":""},)"
    R"("tax":{"enabled":false,"label":"TVA","prices_include_tax":true,"rate_percent":20}})";

// Its keys are in ascending order because the tests compare it with the dump() of a parsed
// section.
constexpr const char* kSecurity = R"({"recovery_code_created_at":"t","recovery_code_hash":"abc"})";

// Adds to the server fixture the ways these tests reach the settings row: through the API with
// save(), and past it with store() and stored().
class SettingsApi : public test::ServerFixture {
 protected:
  test::HeaderList as(const std::string& role) { return staff_member(role).headers; }
  // Writes the row without the merge and the checks of a save, so a test can plant damaged or
  // reserved content. The invalidate() is needed because reads are answered from a copy in memory,
  // which would otherwise hide the new text.
  void store(const std::string& text) {
    auto c = state().pool->acquire();
    settings::write_value(c.db(), *state().clock, settings::kSettingsKey, text);
    state().settings->invalidate();
  }
  // Reads the database row itself, not the copy in memory. The result is empty when there is no
  // row.
  std::optional<std::string> stored() {
    auto c = state().pool->acquire();
    return settings::read_value(c.db(), settings::kSettingsKey);
  }
  // The stored document less the section the start-up wrote for the recovery code.
  std::string stored_without_security() {
    // With no row, the fallback object makes the lookup below yield null, so the expectation fails
    // with a message instead of the parse throwing.
    auto document = json::parse(stored().value_or("{}"));
    EXPECT_TRUE(document["security"]["recovery_code_hash"].is_string());
    document.erase("security");
    return document.dump();
  }
  std::int64_t activity_rows() {
    // The filter keeps out rows that other actions, such as signing in, may log.
    return count("activity_log WHERE action = 'settings.updated' AND module = 'settings'");
  }
  test::HttpResponse save(const std::string& body, const test::HeaderList& headers) {
    return client.send_json("POST", "/api/settings", body, headers);
  }
  // The events published so far, as sent on the WebSocket.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& event : take_events()) out.push_back(event.to_text());
    return out;
  }
};

TEST_F(SettingsApi, PublicReadOfANewInstallationIsTheFiveDefaultSections) {
  // The route is public, so a token that matches nobody does not turn the reply into a 401.
  const auto r = client.get("/api/settings/public", {{"authorization", "Bearer wrong"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, kPublicDefaults);
}

TEST_F(SettingsApi, PublicReadCopiesExactlyTheFiveSections) {
  struct Case {
    const char* stored;
    // Null for the case whose reply is checked field by field instead of as a whole text.
    const char* expected;
  };
  // In the first case null and 0 replace their sections, appearance falls back to its default, and
  // kiosk, security and extra are left out, which makes five keys. In the second the stored array
  // replaces the defaults whole, so no section is found and each of the five is written as null.
  const Case cases[] = {
      {R"({"restaurant":null,"tax":0,"kiosk":{},"security":{"recovery_code_hash":"h"},"extra":{"a":1}})", nullptr},
      {"[]", R"({"appearance":null,"digital_menu":null,"digital_menu_theme":null,"restaurant":null,"tax":null})"},
  };
  for (const auto& c : cases) {
    store(c.stored);
    const auto reply = client.get("/api/settings/public").json();
    if (c.expected) {
      EXPECT_EQ(reply.dump(), c.expected);
      continue;
    }
    EXPECT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply["restaurant"], nullptr);
    EXPECT_EQ(reply["tax"], 0);
    EXPECT_EQ(reply["appearance"]["theme"], "dark");
  }
}

TEST_F(SettingsApi, StaffReadIsTheWholeDocumentWithoutTheReservedSection) {
  EXPECT_EQ(client.get("/api/settings").status, 401u);
  EXPECT_EQ(client.get("/api/settings").body, R"({"error":"non autorise"})");
  // The tax section holds one key only, so the reply also shows the merge: rate_percent comes from
  // the row and the other tax values from the defaults.
  store(std::string(R"({"security":)") + kSecurity + R"(,"extra":{"a":1},"tax":{"rate_percent":5}})");
  // This role may read the settings although it is refused when it saves.
  const auto r = client.get("/api/settings", as("livreur"));
  EXPECT_EQ(r.status, 200u);
  auto expected = settings::default_settings();
  expected["extra"] = {{"a", 1}};
  expected["tax"]["rate_percent"] = 5;
  EXPECT_EQ(r.body, expected.dump());
}

TEST_F(SettingsApi, RepliesWriteNumbersByTheJsonRules) {
  // The numbers cover the switch between plain and exponent form: 0.00001 stays as it is while
  // 0.000001 becomes 1e-6, and 5.0 keeps its fraction. The expected text is spelled out because
  // dump() would write 1e+16, 1e-06 and 1e-05 for the same values.
  store(R"({"extra":{"big":1e16,"small":0.000001,"tiny":0.00001,"whole":5.0,"n":-2}})");
  const auto r = client.get("/api/settings", as("livreur"));
  EXPECT_NE(r.body.find(R"("extra":{"big":1e16,"n":-2,"small":1e-6,"tiny":0.00001,"whole":5.0})"), std::string::npos)
      << r.body;
}

TEST_F(SettingsApi, OnlyAdminsAndManagersSave) {
  store("{}");
  for (const char* role : {"caissier", "serveur", "chef_cuisine", "livreur"}) {
    const auto r = save(R"({"tax":{"enabled":true}})", as(role));
    EXPECT_EQ(r.status, 403u) << role;
    EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
  }
  // Without a token the answer is 401, not 403: who is asking is settled before what the role may
  // do.
  EXPECT_EQ(save(R"({"tax":{"enabled":true}})", {}).status, 401u);
  // Even a save without changes rewrites the row as the full document, so finding the two original
  // characters proves that nothing was written.
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(activity_rows(), 0);
  EXPECT_TRUE(events().empty());
}

// The change covers four kinds of merge at once: a value inside a section, an array replaced
// whole, a null stored over a null, and a section the defaults do not have.
TEST_F(SettingsApi, SaveMergesStoresTheWholeDocumentAndAnnouncesIt) {
  const auto manager = as("gerant");
  const auto r = save(R"({"tax":{"enabled":true},"payments":{"methods":["especes"]},"restaurant":{"logo":null},)"
                      R"("custom":{"k":[1,2]}})",
                      manager);
  ASSERT_EQ(r.status, 200u);
  auto expected = settings::default_settings();
  expected["tax"]["enabled"] = true;
  // The braces build an array of one string, which replaces the default list of seven methods.
  expected["payments"]["methods"] = {"especes"};
  expected["custom"] = {{"k", {1, 2}}};
  EXPECT_EQ(r.body, expected.dump());
  // The row differs from the reply only by the reserved section, which the helper checks and
  // removes before the comparison.
  EXPECT_EQ(stored_without_security(), expected.dump());
  EXPECT_EQ(client.get("/api/settings", manager).body, expected.dump());
  // An added section reaches staff but not the public route, which copies a fixed set of sections.
  EXPECT_FALSE(client.get("/api/settings/public").json().contains("custom"));
  EXPECT_EQ(activity_rows(), 1);
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"settings.updated","table_id":null,"data":{}})"});
}

TEST_F(SettingsApi, EmptySaveRewritesTheFullDocument) {
  const auto admin = as("admin");
  EXPECT_EQ(save("{}", admin).body, settings::default_settings().dump());
  EXPECT_EQ(stored_without_security(), settings::default_settings().dump());
  const auto updated_at = "SELECT updated_at FROM app_settings WHERE key = 'app_settings'";
  const auto first = sql_text(updated_at);
  // The two saves would otherwise carry the same time, and the comparison below could not tell a
  // second write from none.
  clock->advance(std::chrono::seconds(1));
  save("{}", admin);
  EXPECT_NE(sql_text(updated_at), first);
  // A save that changes no value is still logged and announced, once per call.
  EXPECT_EQ(activity_rows(), 2);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(SettingsApi, TheReservedSectionIsNeitherShownNorChangedNorLost) {
  // Replaces the section made at start-up with a known one, so that it can be compared as text
  // after each save.
  store(std::string(R"({"security":)") + kSecurity + "}");
  const auto admin = as("admin");
  // A settings screen posts back what it read, or a stale or planted section.
  for (const char* body : {R"({"security":{"recovery_code_hash":"mine"}})", R"({"security":null})", "{}"}) {
    const auto r = save(body, admin);
    ASSERT_EQ(r.status, 200u);
    EXPECT_FALSE(r.json().contains("security")) << body;
    EXPECT_EQ(json::parse(*stored())["security"].dump(), kSecurity) << body;
  }
}

TEST_F(SettingsApi, ABodyThatIsNotAnObjectIsRefusedAndChangesNothing) {
  store("{}");
  const auto admin = as("admin");
  // Merging such a value would replace the whole document, since only two objects are merged key
  // by key. That is why the refusal has to come before the merge.
  for (const char* body : {"[]", R"("tax")", "42", "true", "null"}) {
    const auto r = save(body, admin);
    EXPECT_EQ(r.status, 400u) << body;
    EXPECT_EQ(r.body, R"({"error":"le corps doit etre un objet JSON"})");
  }
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(activity_rows(), 0);
  EXPECT_TRUE(events().empty());
}

// Nested too deep to be read back: refused like JSON the reader cannot take.
TEST_F(SettingsApi, ADocumentTooDeepToReadBackIsRefusedAsUnreadable) {
  const auto before = stored();
  // The outer object is level 1 and the 127 brackets bring the depth to 128, one more than the
  // reader takes. The prefix has 5 characters, so the last opening bracket is at 5 + 127 = 132,
  // the column named in the message.
  const auto deep = R"({"a":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // Sent without a token and still answered 400, because the body is read before the sign-in is
  // checked.
  const auto r = save(deep, {});
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(stored(), before);
}

TEST_F(SettingsApi, TwoManagersSavingAtOnceBothKeepTheirChange) {
  const auto first = as("gerant");
  const auto second = as("admin");
  // Each round writes a new number to both keys. If one save overwrote the other in round 3, the
  // lost key would still read 2 and the check would fail.
  for (int round = 0; round < 10; ++round) {
    std::thread a([&] {
      // Each thread takes its own client, so the two requests travel independently and can
      // overlap.
      auto c = server.client();
      c.send_json("POST", "/api/settings", json{{"kitchen", {{"alert_delay_minutes", round}}}}, first);
    });
    std::thread b([&] {
      auto c = server.client();
      c.send_json("POST", "/api/settings", json{{"pos", {{"service_charge_percent", round}}}}, second);
    });
    a.join();
    b.join();
    const auto now = client.get("/api/settings", first).json();
    ASSERT_EQ(now["kitchen"]["alert_delay_minutes"], round);
    ASSERT_EQ(now["pos"]["service_charge_percent"], round);
  }
}

TEST_F(SettingsApi, ADocumentThatNoLongerParsesSurvivesARestart) {
  // Cut short, as a failing disk or a hand edit may leave it: every setting is still there.
  const std::string damaged = R"({"restaurant":{"name":"Chez Zoe"},"tax":{"enabled":tr)";
  store(damaged);
  // Has to exist before the restart, since the message it counts is written while the server
  // starts.
  const test::LogCapture log;
  server.restart();
  // Start-up wants to add a recovery code to this document. As it cannot parse the text, it logs
  // one line and leaves the row alone.
  EXPECT_EQ(stored(), damaged);
  EXPECT_EQ(log.count_starting_with("Zel Davud: code de recuperation non cree: "), 1u);
  auto after = server.client();
  const auto r = after.get("/api/settings/public");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, kPublicDefaults);
  // A save would lose the settings it cannot read: refused, and the text stays.
  const auto saved = after.send_json("POST", "/api/settings", std::string(R"({"tax":{"enabled":true}})"), as("admin"));
  EXPECT_EQ(saved.status, 500u);
  EXPECT_EQ(saved.json()["error"], settings::kUnreadableDocument);
  EXPECT_EQ(stored(), damaged);
  EXPECT_EQ(activity_rows(), 0);
}

TEST_F(SettingsApi, TheStoredDocumentHasABoundedSize) {
  const auto admin = as("admin");
  // With the limit of 262144 named in the message, each half has 131072 characters. One fits
  // beside the rest of the document, while two reach the limit before the other settings are
  // counted.
  const std::string half(settings::kMaxStoredSize / 2, 'x');
  ASSERT_EQ(save(json{{"notes", {{"a", half}}}}.dump(), admin).status, 200u);
  const auto before = stored();
  // Each save keeps what the earlier ones stored, so a second half cannot fit beside the first.
  const auto r = save(json{{"notes", {{"b", half}}}}.dump(), admin);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, R"({"error":"les parametres depassent la taille maximale de 262144 octets"})");
  EXPECT_EQ(stored(), before);
  // Only the first save is logged; the refused one leaves no row.
  EXPECT_EQ(activity_rows(), 1);
  // Replacing the large value is a save like any other.
  EXPECT_EQ(save(json{{"notes", {{"a", "court"}, {"b", half}}}}.dump(), admin).status, 200u);
}

TEST_F(SettingsApi, ReadsComeFromMemoryUntilTheStoreWritesTheRow) {
  const auto admin = as("admin");
  // Sends a new request on each call, so every check sees what the server answers at that moment.
  const auto tax = [&] { return client.get("/api/settings/public").json()["tax"]; };
  ASSERT_EQ(tax()["enabled"], false);
  // Written behind the store's back: the copy in memory still answers.
  sql(R"(UPDATE app_settings SET value = '{"tax":{"enabled":true}}')");
  EXPECT_EQ(tax()["enabled"], false);
  // Each writer of the row through the store drops the copy once it has committed.
  ASSERT_EQ(client.request("POST", "/api/auth/recovery/regenerate", "", admin).status, 200u);
  // The value planted by the SQL above shows up now, because regenerating the code dropped the
  // copy and the next read went back to the row.
  EXPECT_EQ(tax()["enabled"], true);
  sql(R"(UPDATE app_settings SET value = '{"tax":{"enabled":false}}')");
  // The copy in memory says true and the row says false. The result is false, so a save merges
  // over the text of the row and not over the copy.
  ASSERT_EQ(save(R"({"tax":{"rate_percent":7}})", admin).status, 200u);
  EXPECT_EQ(tax()["enabled"], false);
  EXPECT_EQ(tax()["rate_percent"], 7);
}

TEST_F(SettingsApi, DatabaseFailureIsA500WithoutCode) {
  sql("DROP TABLE app_settings");
  const auto r = client.get("/api/settings/public");
  EXPECT_EQ(r.status, 500u);
  // One key means that the error text stands alone, with no code beside it.
  EXPECT_EQ(r.json().size(), 1u);
  EXPECT_TRUE(r.json()["error"].get<std::string>().find("app_settings") != std::string::npos);
}

}  // namespace
}  // namespace zel
