/*
 * Exercises the settings code below the HTTP layer: the defaults, the merge, the reading of stored
 * text, and the store with its save. The first groups are plain functions fed with text cases. The
 * rest runs the store on a real database in a temporary folder, following a document from the raw
 * row through parsing and merging to the effective settings, and back to the row on a save. Two
 * things recur throughout: unreadable text counts as no settings but is never overwritten by a
 * read, while valid JSON of another kind replaces the defaults.
 */
#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "settings/defaults.hpp"
#include "settings/json_text.hpp"
#include "settings/merge.hpp"
#include "settings/save.hpp"
#include "settings/store.hpp"
#include "support/temp_dir.hpp"

namespace zel::settings {
namespace {

using nlohmann::json;

// The defaults document, keys in ascending order.
constexpr const char* kDefaultsText =
    R"json({"appearance":{"theme":"dark"},"digital_menu":{"allow_call_server":true,"allow_request_bill":true,"attach_mode":"code_required","show_allergens":true,"show_nutrition_info":false,"show_prices":true,"show_promotions":true,"show_videos":true},"digital_menu_theme":{"animation_intensity":"balanced","animations_enabled":true,"card_style":"photo_forward","color_accent":null,"color_background":null,"color_button":null,"color_primary":null,"color_secondary":null,"color_text":null,"cover_image":null,"density":"comfortable","font_body":null,"font_heading":null,"kiosk_welcome_image":null,"logo":null,"logo_dark":null,"logo_light":null,"mode":"auto","preset":"moderne","radius":"medium","shadow_intensity":"subtle"},"inventory":{"alert_threshold_percent":10},"invoicing":{"format":"yearly","prefix":"FAC"},"kiosk":{"floor_plan":{"auto_recommend":true,"filter_by_capacity":true,"reservation_buffer_minutes":30,"show_cleaning":true,"show_occupied":true,"show_reserved":true,"staff_can_override_capacity":true,"table_hold_duration_seconds":180,"visible_floor_levels":null},"general":{"allow_dine_in":true,"allow_table_only":true,"allow_takeaway":true,"auto_return_to_home":true,"enabled":false,"inactivity_timeout_seconds":120,"languages":["fr"],"mode":"autonomous","print_ticket":true,"require_guest_count":true,"require_table_selection":true,"show_order_number":true},"media":{"ads_on_confirmation":false,"ads_on_idle":true,"muted_by_default":true,"show_daily_menu":true,"show_promotions":true,"show_videos":true},"payment":{"mode":"choice","pay_at_counter":true,"print_receipt":true,"send_before_or_after_payment":"before"},"waitlist":{"allow_manual_entry":true,"assignment_duration_minutes":4,"auto_enable_when_full":true,"manual_assignment":true,"max_recalls":2,"phone_required":false,"precommand_mode":"saved_cart","print_ticket":true,"priority_requires_validation":true,"semi_auto_assignment":true,"show_on_tv":true,"takeaway_suggested":true}},"kitchen":{"alert_delay_minutes":15},"network":{"server_name":"Mirvo Server"},"order_channels":{"delivery":true,"kiosk":true,"kiosk_self_service":true,"pos":true,"qr":true,"takeaway":true,"waiter":true},"orders":{"allow_client_edit_before_kitchen":true,"allow_client_order":true,"restaurant_mode":"table_service"},"payments":{"methods":["especes","mobile_money","carte","virement","credit_client","offert","autre"]},"pos":{"service_charge_percent":0},"reservations":{"alert_before_minutes":15,"forfeit_deposit_on_no_show":false},"restaurant":{"address":"","currency":"Ar","language":"fr","legal_message":"","logo":null,"name":"Restaurant Selvanto","nif":"","nif_stat":"","pays":"","phone":"","raison_sociale":"","rcs":"","stat":"","ticket_message":"Merci pour votre visite !","ville":""},"service":{"call_escalation_minutes":5},"tax":{"enabled":false,"label":"TVA","prices_include_tax":true,"rate_percent":20},"updates":{"check_url":null}})json";

// Has the same name as the class under test and hides it here, which is why the member below is
// declared with its full name.
class SettingsStore : public ::testing::Test {
 protected:
  // Inserts the row or replaces its text, with no check that the text is JSON. The store is then
  // told to forget its copy, since it cannot notice a write made around it when it answers
  // effective().
  void store_raw(const std::string& text) {
    auto c = pool->acquire();
    db::exec(c.db(),
             "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 't0') "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             text);
    settings.invalidate();
  }
  // Copies the document out, so a test holds its own value whatever the store does next.
  nlohmann::json effective() { return *settings.effective(); }
  nlohmann::json save(nlohmann::json changes) {
    return save_settings(settings, std::move(changes), {.action = "settings.updated", .module = "settings"});
  }
  // Empty when the row does not exist, which is different from a row with empty text.
  std::optional<std::string> stored_raw() {
    auto c = pool->acquire();
    return read_value(c.db(), kSettingsKey);
  }
  // These three members are built in this order because each needs the one before it. They are
  // destroyed in reverse, so the store and the pool go before the folder that holds the database.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
  zel::settings::SettingsStore settings{pool, std::make_shared<const SystemClock>()};
};

// Comparing the dump rather than the values also pins the form of the numbers: 20 and 20.0 are
// equal as JSON values but not as text.
TEST(DefaultSettings, AreExactlyTheDefaultsDocument) { EXPECT_EQ(default_settings().dump(), kDefaultsText); }

// Changing a value and erasing a section would show in the next call if the calls shared one
// document.
TEST(DefaultSettings, EachCallBuildsAFreshDocument) {
  auto first = default_settings();
  first["tax"]["rate_percent"] = 7;
  first.erase("kiosk");
  EXPECT_EQ(default_settings().dump(), kDefaultsText);
}

// Where either side is not an object, the overlay's value takes the place of the base's whole.
// This holds at the top level as well as inside.
TEST(MergeJson, RecursesOnlyWhereBothSidesHoldAnObject) {
  struct Case {
    const char* base;
    const char* overlay;
    const char* merged;
  };
  // In the first case both sides hold an object under "a", so x stays 1 and only y changes. A null
  // is stored as a value and does not delete the key, arrays are not joined, and an empty overlay
  // changes nothing.
  const Case cases[] = {
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":3}})", R"({"a":{"x":1,"y":3}})"},
      {R"({"a":{"x":1}})", R"({"a":0})", R"({"a":0})"},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":[1,2,3]})", R"({"a":[9]})", R"({"a":[9]})"},
      {R"({"a":null})", R"({"a":{}})", R"({"a":{}})"},
      {R"({"a":1})", R"({"b":{"c":[]}})", R"({"a":1,"b":{"c":[]}})"},
      {R"({"a":{"x":1}})", R"({})", R"({"a":{"x":1}})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":5}}})", R"({"a":{"b":{"c":1,"d":5}}})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"(5)", R"("x")", R"("x")"},
  };
  for (const auto& c : cases) {
    auto base = json::parse(c.base);
    // The merge works in place: the first argument is both the base and the result.
    merge_json(base, json::parse(c.overlay));
    EXPECT_EQ(base.dump(), c.merged) << c.base << " <- " << c.overlay;
  }
}

TEST(MergeJson, KeysComeOutInAscendingByteOrderAndNumbersKeepTheirForm) {
  auto base = json::parse(R"({"zeta":1,"Alpha":2})");
  // The order is by byte, so the capital A comes before the underscore, that before the small
  // letters, and the two bytes of the accented letter last. The large number is 2 to the power 64,
  // one past the unsigned 64-bit range, so it is read as a floating-point value and written with
  // an exponent.
  merge_json(base, json::parse(R"({"\u00e9":1,"beta":2.0,"_":3,"big":18446744073709551616,"n":-4})"));
  EXPECT_EQ(base.dump(),
            "{\"Alpha\":2,\"_\":3,\"beta\":2.0,\"big\":1.8446744073709552e+19,\"n\":-4,\"zeta\":1,"
            "\"\xc3\xa9\":1}");
}

TEST(StoredJson, IsOneValueNestingFewerThan128Levels) {
  // Whitespace around the value is accepted; anything else after it is not, as "{} x" shows below.
  EXPECT_EQ(parse_stored_json(" {\"a\":1}\n")->dump(), R"({"a":1})");
  EXPECT_EQ(parse_stored_json("42")->dump(), "42");
  for (const char* bad : {"", "   ", "not json", "{} x", "{\"a\":}", "[1,]"}) {
    EXPECT_FALSE(parse_stored_json(bad)) << bad;
  }
  // Both sides of the limit: 127 levels are read, 128 are refused although the text is well
  // formed.
  EXPECT_TRUE(parse_stored_json(std::string(127, '[') + std::string(127, ']')));
  EXPECT_FALSE(parse_stored_json(std::string(128, '[') + std::string(128, ']')));
  // Very deep input that is also never closed comes back as no value, like other bad text.
  EXPECT_FALSE(parse_stored_json(std::string(100000, '[')));
}

TEST_F(SettingsStore, NoRowGivesTheDefaults) {
  EXPECT_EQ(effective().dump(), kDefaultsText);
  // Asking for the effective settings does not create the row.
  EXPECT_FALSE(stored_raw());
}

TEST_F(SettingsStore, StoredDocumentIsMergedOverTheDefaults) {
  struct Case {
    const char* stored;
    const char* pointer;
    const char* effective;  // the value at `pointer`; everything else is the defaults
  };
  // Covers partial sections, values of another type than the default, explicit nulls and unknown
  // sections. The reserved section is present here: the store's effective document includes it,
  // and it is the save that leaves it out of its result.
  const Case cases[] = {
      {R"({"tax":{"rate_percent":5}})", "/tax",
       R"({"enabled":false,"label":"TVA","prices_include_tax":true,"rate_percent":5})"},
      {R"({"tax":0})", "/tax", "0"},
      {R"({"payments":{"methods":["carte"]}})", "/payments/methods", R"(["carte"])"},
      {R"({"restaurant":{"name":null}})", "/restaurant/name", "null"},
      {R"({"restaurant":{"logo":{}}})", "/restaurant/logo", "{}"},
      {R"({"security":{"recovery_code_hash":"h"}})", "/security", R"({"recovery_code_hash":"h"})"},
      {R"({"extra":[1]})", "/extra", "[1]"},
      {R"({"kiosk":{"waitlist":{"max_recalls":3}}})", "/kiosk/waitlist/max_recalls", "3"},
      {R"({"kitchen":{"alert_delay_minutes":2.5}})", "/kitchen/alert_delay_minutes", "2.5"},
  };
  for (const auto& c : cases) {
    store_raw(c.stored);
    auto expected = default_settings();
    // Assigning through a pointer creates what is missing, so the same line serves for sections
    // the defaults do not have.
    expected[json::json_pointer(c.pointer)] = json::parse(c.effective);
    EXPECT_EQ(effective(), expected) << c.stored;
  }
}

TEST_F(SettingsStore, TextThatIsNotOneJsonValueGivesTheDefaultsAndStaysStored) {
  // The first text is valid and simply changes nothing; the others do not parse as one value. Each
  // is read back afterwards, because replacing it with the defaults would destroy settings that
  // could still be repaired by hand.
  for (const char* text : {"{}", "", "not json", "{}x", "{\"a\":", R"({"tax": {"rate_percent": 5}} 1)"}) {
    store_raw(text);
    EXPECT_EQ(effective().dump(), kDefaultsText) << text;
    EXPECT_EQ(stored_raw(), text);
  }
}

TEST_F(SettingsStore, JsonThatIsNotAnObjectReplacesTheDefaultsWhole) {
  // These texts do parse, so they go through the merge like an object would, and there a value
  // that is not an object wins over the whole base.
  for (const char* text : {"null", "[]", "42", "\"x\""}) {
    store_raw(text);
    EXPECT_EQ(effective().dump(), text);
  }
}

TEST_F(SettingsStore, DatabaseFailureIsAnError) {
  pool->acquire().db().exec("DROP TABLE app_settings");
  // A failing query must not look like a missing row, which would quietly give the defaults.
  EXPECT_THROW(effective(), db::DbError);
}

TEST_F(SettingsStore, SaveStoresTheWholeEffectiveDocumentWithTheChange) {
  const auto saved = save(json::parse(R"({"tax":{"enabled":true},"zz":{"k":1}})"));
  auto expected = json::parse(kDefaultsText);
  expected["tax"]["enabled"] = true;
  expected["zz"] = {{"k", 1}};
  EXPECT_EQ(saved, expected);
  // The row holds every default along with the change. No reserved section exists in this
  // database, so the stored text and the returned document are the same.
  EXPECT_EQ(stored_raw(), expected.dump());
}

TEST_F(SettingsStore, SaveNeverChangesNorDropsTheReservedSection) {
  const std::string security = R"({"recovery_code_created_at":"t","recovery_code_hash":"abc"})";
  store_raw(R"({"security":)" + security + "}");
  // The save carries a forbidden change together with an allowed one. The forbidden part is
  // dropped without an error and the allowed part is stored.
  const auto saved =
      save(json::parse(R"({"security":{"recovery_code_hash":"mine"},"pos":{"service_charge_percent":10}})"));
  EXPECT_FALSE(saved.contains("security"));
  EXPECT_EQ(saved["pos"]["service_charge_percent"], 10);
  const auto stored = json::parse(*stored_raw());
  EXPECT_EQ(stored["security"].dump(), security);
  EXPECT_EQ(stored["pos"]["service_charge_percent"], 10);

  // A null would replace the section in a plain merge, so it is tried apart from the planted hash.
  save(json::parse(R"({"security":null})"));
  EXPECT_EQ(json::parse(*stored_raw())["security"].dump(), security);
}

// Follows one connection through several states of the row. Comparisons of the returned pointers
// show whether the document was parsed again, those of text and value show what was read.
TEST_F(SettingsStore, TheStoredDocumentIsParsedOncePerTextOfItsRow) {
  auto c = pool->acquire();
  const auto missing = settings.stored(c.db());
  // No row is told apart from unreadable text: here the text is missing and the value is an empty
  // object, further down the text is present and the value is missing.
  EXPECT_FALSE(missing->text);
  EXPECT_EQ(missing->value, json::object());
  // The same pointer means that the parsed document was reused.
  EXPECT_EQ(settings.stored(c.db()), missing);

  save(json::parse(R"({"pos":{"service_charge_percent":10}})"));
  const auto saved = settings.stored(c.db());
  EXPECT_EQ(saved->value->at("pos").at("service_charge_percent"), 10);
  EXPECT_EQ(settings.stored(c.db()), saved);

  // Written by other means, the store not told: the text read decides.
  const auto set_row = [](db::Database& db, const char* text) {
    db::exec(db, "UPDATE app_settings SET value = ? WHERE key = 'app_settings'", text);
  };
  set_row(c.db(), R"({"pos":{"service_charge_percent":5}})");
  // The row was changed without invalidate(), yet the new value is found, because stored()
  // compares the text of the row with the text it parsed last.
  EXPECT_EQ(settings.stored(c.db())->value, json::parse(R"({"pos":{"service_charge_percent":5}})"));
  set_row(c.db(), "not json");
  const auto unreadable = settings.stored(c.db());
  EXPECT_EQ(unreadable->text, "not json");
  EXPECT_FALSE(unreadable->value);

  // A transaction sees its own change; once rolled back, the row as it stands again.
  db::write(*pool, [&](db::Write& write) {
    set_row(write.db(), R"({"x":1})");
    EXPECT_EQ(settings.stored(write.db())->value, json::parse(R"({"x":1})"));
    write.roll_back();
  });
  EXPECT_EQ(settings.stored(c.db())->text, "not json");
}

}  // namespace
}  // namespace zel::settings
