// What the scripted day's transcript replaces, and what it must leave: a placeholder that swallows
// an amount, or an id left raw, would make the day's comparison pass or fail for nothing.

#include <gtest/gtest.h>

#include "support/transcript.hpp"

namespace zel {
namespace {

TEST(Transcript, IdsTimesAndHashesGetPlaceholdersOthersStay) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":"9b2f6c1e-8a4d-4f0b-9c3e-1d2a3b4c5d6e","other":"0f1e2d3c-4b5a-4968-8776-655443322110"})",
       R"({"id":"<id 1>","other":"<id 2>"})"},
      {"again 9b2f6c1e-8a4d-4f0b-9c3e-1d2a3b4c5d6e", "again <id 1>"},
      {"__brouillon_0f1e2d3c-4b5a-4968-8776-655443322110", "__brouillon_<id 2>"},
      {"x9b2f6c1e-8a4d-4f0b-9c3e-1d2a3b4c5d6e", "x9b2f6c1e-8a4d-4f0b-9c3e-1d2a3b4c5d6e"},
      {R"(["2026-03-14T08:00:01+00:00","2026-03-14T08:00:01.25Z","2026-03-14 08:00","2026-03-14"])",
       R"(["<time>","<time>","<time>","<date>"])"},
      {"zel-resto-2026-03-14.db", "zel-resto-2026-03-14.db"},
      {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "Bearer <jwt 1>"},
      {R"("$2b$12$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234")", R"("<bcrypt>")"},
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 deadbeef", "<hash> deadbeef"},
  };
  test::Transcript transcript;
  for (const auto& [text, _] : cases) transcript.add("x", text);
  ASSERT_EQ(transcript.lines().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(transcript.lines()[i], std::string("x ") + cases[i].second) << cases[i].first;
  }
}

TEST(Transcript, SecretsAreNamedWhereTheyStandAloneAndCodesOfDigitsOnlyWhenQuoted) {
  test::Transcript transcript;
  transcript.name_secrets(nlohmann::json::parse(
      R"({"token":"kT9xQ2","table":{"join_code":"4000","note":"left"},"rows":[{"pin":"24681357"}]})"));
  transcript.add("x", R"({"code":"4000","amount":4000,"price":"14000","token":"kT9xQ2","more":"kT9xQ2b"})");
  transcript.add("x", "/api/kiosk/kT9xQ2 24681357 \"24681357\" left");
  EXPECT_EQ(transcript.lines()[0],
            R"(x {"code":"<join_code 1>","amount":4000,"price":"14000","token":"<token 1>","more":"kT9xQ2b"})");
  EXPECT_EQ(transcript.lines()[1], "x /api/kiosk/<token 1> 24681357 \"<pin 1>\" left");
}

}  // namespace
}  // namespace zel
