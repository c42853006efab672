#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "recovery/recovery_code.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

TEST(RecoveryCode, GeneratedCodesAreFourGroupsOfSixOverTheAlphabet) {
  const std::regex form("^[A-HJ-NP-Z2-9]{6}-[A-HJ-NP-Z2-9]{6}-[A-HJ-NP-Z2-9]{6}-[A-HJ-NP-Z2-9]{6}$");
  std::set<std::string> seen;
  std::set<char> characters;
  for (int i = 0; i < 500; ++i) {
    const auto code = recovery::generate_recovery_code();
    ASSERT_EQ(code.size(), 27u);
    ASSERT_TRUE(std::regex_match(code, form)) << code;
    seen.insert(code);
    for (char c : code) characters.insert(c);
  }
  EXPECT_EQ(seen.size(), 500u);
  // 12,000 draws reach every one of the 32 characters.
  EXPECT_EQ(characters.size(), 33u);  // with the hyphen
}

TEST(RecoveryCode, NormalisationKeepsAsciiLettersAndDigitsInCapitals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCDEF-GHJKLM-NPQRST-UVWXYZ", "ABCDEFGHJKLMNPQRSTUVWXYZ"},
      {"abcdef ghjklm_npqrst.uvwxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ"},
      {"--a-b--", "AB"},
      {"\xC3\x89t\xC3\xA9-42", "T42"},  // accented letters are dropped, not plain-lettered
      {"", ""},
      {"-- _ .", ""},
  };
  for (const auto& [input, normalised] : cases) {
    EXPECT_EQ(recovery::normalize_recovery_code(input), normalised) << input;
  }
}

TEST(RecoveryCode, HashIsLowerHexSha256OfTheNormalisedCode) {
  // SHA-256("ABC") and SHA-256("").
  EXPECT_EQ(recovery::hash_recovery_code("a-b c"), "b5d4045c3f466fa91fe2cc6abe79232a1a57cdf104f7a26e716e0a1e2789df78");
  EXPECT_EQ(recovery::hash_recovery_code("--"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto code = recovery::generate_recovery_code();
  std::string typed;
  for (char c : code) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(c));
  EXPECT_EQ(recovery::hash_recovery_code(typed), recovery::hash_recovery_code(code));
}

class EnsureRecoveryCode : public ::testing::Test {
 protected:
  void store(const std::string& text) {
    auto connection = pool->acquire();
    db::exec(connection.db(), "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 'before')",
             text);
  }
  struct Row {
    std::string value;
    std::string updated_at;
  };
  std::optional<Row> row() {
    auto connection = pool->acquire();
    return db::query_optional(connection.db(), "SELECT value, updated_at FROM app_settings WHERE key = 'app_settings'",
                              [](const db::Row& r) {
                                return Row{r.get<std::string>("value"), r.get<std::string>("updated_at")};
                              });
  }

  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
  settings::SettingsStore settings{pool, std::make_shared<const SystemClock>()};
};

TEST_F(EnsureRecoveryCode, StoresOnlyTheSecuritySectionOnAFreshInstallation) {
  recovery::ensure_recovery_code(settings);
  const auto stored = row();
  ASSERT_TRUE(stored);
  const auto document = nlohmann::json::parse(stored->value);
  ASSERT_EQ(document.size(), 1u);
  const auto& security = document.at("security");
  EXPECT_EQ(security.size(), 2u);
  EXPECT_TRUE(std::regex_match(security.at("recovery_code_hash").get<std::string>(), std::regex("^[0-9a-f]{64}$")));
  EXPECT_TRUE(std::regex_match(security.at("recovery_code_created_at").get<std::string>(),
                               std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6})?\+00:00$)")));
}

TEST_F(EnsureRecoveryCode, KeepsAnyStoredStringHash) {
  for (const auto* text :
       {R"({"security":{"recovery_code_hash":""}})", R"({"security":{"recovery_code_hash":"abc","other":1},"x":2})"}) {
    store(text);
    recovery::ensure_recovery_code(settings);
    EXPECT_EQ(row()->value, text);
    EXPECT_EQ(row()->updated_at, "before");
    auto connection = pool->acquire();
    db::exec(connection.db(), "DELETE FROM app_settings");
  }
}

TEST_F(EnsureRecoveryCode, ReplacesTheSectionWhenItHoldsNoStringHash) {
  // stored text -> the members besides "security" that must survive, in the stored order
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {R"({"security":{"recovery_code_hash":5,"extra":true},"b":1,"a":{"z":1,"y":2}})",
       {{"a", {{"y", 2}, {"z", 1}}}, {"b", 1}}},
      {R"({"security":{"recovery_code_hash":null}})", nlohmann::json::object()},
      {R"({"security":"text"})", nlohmann::json::object()},
      {R"({"restaurant":{"name":"Chez Zoe"}})", {{"restaurant", {{"name", "Chez Zoe"}}}}},
      {"[1,2,3]", nlohmann::json::object()},
      {"null", nlohmann::json::object()},
  };
  for (const auto& [text, kept] : cases) {
    store(text);
    recovery::ensure_recovery_code(settings);
    const auto stored = row();
    auto document = nlohmann::json::parse(stored->value);
    ASSERT_TRUE(recovery::has_recovery_code_hash(document)) << text;
    EXPECT_EQ(document["security"].size(), 2u) << text;
    document.erase("security");
    EXPECT_EQ(document, kept) << text;
    EXPECT_NE(stored->updated_at, "before");
    // Written compact with keys in byte order.
    EXPECT_EQ(stored->value, nlohmann::json::parse(stored->value).dump()) << text;
    auto connection = pool->acquire();
    db::exec(connection.db(), "DELETE FROM app_settings");
  }
}

TEST_F(EnsureRecoveryCode, ADocumentThatCannotBeReadIsKeptAndTheErrorLogged) {
  test::LogCapture log;
  for (const char* text : {"not json {", "", "{\"restaurant\":{\"name\":\"Chez Zoe\"}} x"}) {
    SCOPED_TRACE(text);
    store(text);
    EXPECT_NO_THROW(recovery::ensure_recovery_code(settings));
    EXPECT_EQ(row()->value, text);
    EXPECT_EQ(row()->updated_at, "before");
    auto connection = pool->acquire();
    db::exec(connection.db(), "DELETE FROM app_settings");
  }
  EXPECT_EQ(log.count_starting_with("Zel Davud: code de recuperation non cree: "), 3u);
}

TEST_F(EnsureRecoveryCode, ASecondRunChangesNothing) {
  recovery::ensure_recovery_code(settings);
  const auto first = row();
  recovery::ensure_recovery_code(settings);
  EXPECT_EQ(row()->value, first->value);
  EXPECT_EQ(row()->updated_at, first->updated_at);
}

TEST_F(EnsureRecoveryCode, AFailedReadWritesNothing) {
  // The row cannot be read back as text; nothing may replace it with a security-only document.
  {
    auto connection = pool->acquire();
    db::exec(connection.db(), "DROP TABLE app_settings");
    db::exec(connection.db(), "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value BLOB, updated_at TEXT)");
    db::exec(connection.db(), "INSERT INTO app_settings VALUES ('app_settings', 1.5, 'before')");
  }
  EXPECT_THROW(recovery::ensure_recovery_code(settings), db::DbError);
  auto connection = pool->acquire();
  EXPECT_EQ(db::query_scalar<double>(connection.db(), "SELECT value FROM app_settings"), 1.5);
}

}  // namespace
}  // namespace zel
