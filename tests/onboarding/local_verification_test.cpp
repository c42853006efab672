// The e-mail verification of a server without a hosted service: its own stand-in keeps the
// codes in memory, writes them to the log and the console, and answers the machine alone.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "db/statement.hpp"
#include "support/child_process.hpp"
#include "support/events.hpp"
#include "support/held_port.hpp"
#include "support/hosted_stub.hpp"
#include "support/log_capture.hpp"
#include "support/replies.hpp"
#include "support/temp_dir.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"
#include "support/verification_code.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The text itself holds a parenthesis followed by a quote, which would end a plain raw string
// early; hence the j delimiter.
constexpr const char* kNotVerified = R"j({"error":"verifiez d'abord votre email (code de confirmation)"})j";
constexpr const char* kWrongCode = R"({"error":"code invalide"})";
constexpr const char* kOk = R"({"ok":true})";

// Runs a test server with no hosted service configured. The codes are read from the captured log,
// as a person at the machine would read them, and time moves only when a test advances the clock,
// so expiry is checked to the microsecond without waiting.
class NoHostedService : public ::testing::Test {
 protected:
  // On a connection of its own, to whichever port the server listens on now, from the machine
  // itself or from the address of another device.
  test::HttpResponse post(const std::string& target, const json& body, const std::string& from = "127.0.0.1") {
    return test::HttpClient(server.port(), from).send_json("POST", target, body);
  }
  test::HttpResponse send(const std::string& email, const std::string& from = "127.0.0.1") {
    return post("/api/onboarding/send-verification", {{"email", email}}, from);
  }
  test::HttpResponse verify(const std::string& email, const std::string& code, const std::string& from = "127.0.0.1") {
    return post("/api/onboarding/verify-code", {{"email", email}, {"code", code}}, from);
  }
  std::string code_for(const std::string& email) const { return test::logged_code(log, email); }
  // A code sent for the address and typed back.
  void verify_address(const std::string& email) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(send(email).status, 200u);
    ASSERT_EQ(verify(email, code_for(email)).body, kOk);
  }
  test::HttpResponse create_admin(const std::string& email) {
    return post("/api/setup/create-admin",
                {{"name", "Hery"}, {"username", "patron"}, {"password", "motdepasse"}, {"email", email}});
  }
  test::HttpResponse restore(const std::string& email) { return post("/api/setup/restore-cloud", {{"email", email}}); }
  std::int64_t users() {
    auto c = server.state().pool->acquire();
    return db::query_scalar<std::int64_t>(c.db(), "SELECT COUNT(*) FROM users");
  }
  // A six-digit code that is not this one.
  static std::string wrong(const std::string& code) {
    // Only the first digit changes, so the result always differs and stays six digits long: 123456
    // gives 223456, and 912345 gives 012345.
    auto other = code;
    other[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
    return other;
  }

  // Members are built in the order they are declared and destroyed in reverse. The log capture
  // therefore has to stand before the server to cover its whole life, and the clock must exist
  // before the server receives it.
  test::LogCapture log;
  // 2026-03-07T12:00:00Z
  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(Instant(std::chrono::sys_seconds(std::chrono::seconds(1772884800))));
  test::TestServer server{clock};
};

TEST_F(NoHostedService, TheCodeGoesToTheLogAndIntoNoReplyOrEvent) {
  // Subscribed before the first request, so that no event of the sending or of the check is
  // missed.
  const auto events = server.state().events->subscribe();
  const auto sent = send(" Gerant@Example.MG\t");
  EXPECT_EQ(sent.body, kOk);
  // The address was sent with capitals and spaces around it but is looked up trimmed and in lower
  // case, the form under which the server logs it.
  const auto code = code_for("gerant@example.mg");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  const auto line = fmt::format("code de verification pour gerant@example.mg : {} (valable 10 minutes)", code);
  EXPECT_EQ(log.count(line), 1u);

  const auto verified = verify("gerant@example.mg ", " " + code);
  EXPECT_EQ(verified.body, kOk);
  for (const auto& event : test::take_events(*events)) EXPECT_EQ(event.to_text().find(code), std::string::npos);
}

TEST_F(NoHostedService, ARightCodeIsUsedOnceAndANewOneReplacesIt) {
  ASSERT_EQ(send("a@b.mg").status, 200u);
  const auto first = code_for("a@b.mg");
  std::string second = first;
  // Two draws may match; the replaced code is judged only once they differ.
  for (int i = 0; i < 5 && second == first; ++i) {
    // The other spelling of the address must reach the same entry; otherwise the first code would
    // stay valid beside the new one.
    ASSERT_EQ(send("A@B.mg").status, 200u);
    second = code_for("a@b.mg");
  }
  ASSERT_NE(second, first);
  // A replaced code, a used code and an address that never asked for one all get the same reply.
  EXPECT_EQ(verify("a@b.mg", first).body, kWrongCode);
  EXPECT_EQ(verify("a@b.mg", second).body, kOk);
  EXPECT_EQ(verify("a@b.mg", second).body, kWrongCode);
  EXPECT_EQ(verify("jamais@envoye.mg", "123456").body, kWrongCode);
}

TEST_F(NoHostedService, TheFifthWrongCodeDropsIt) {
  // After four wrong tries the right code still passes; after five it fails as well. Each case has
  // an address of its own, so the tries of one do not count for the other.
  const std::pair<int, const char*> cases[] = {{4, kOk}, {5, kWrongCode}};
  for (const auto& [wrong_tries, reply] : cases) {
    const auto email = fmt::format("essais{}@b.mg", wrong_tries);
    ASSERT_EQ(send(email).status, 200u);
    const auto code = code_for(email);
    for (int i = 0; i < wrong_tries; ++i) EXPECT_EQ(verify(email, wrong(code)).body, kWrongCode);
    EXPECT_EQ(verify(email, code).body, reply) << wrong_tries;
  }
}

TEST_F(NoHostedService, ACodeLastsTenMinutes) {
  // The limit itself is already too late: a code passes one microsecond before ten minutes and
  // fails at exactly ten. Each case asks for its own code after the previous advance, so the waits
  // do not add up.
  const std::pair<std::chrono::microseconds, const char*> cases[] = {{10min - 1us, kOk}, {10min, kWrongCode}};
  for (const auto& [wait, reply] : cases) {
    const auto email = fmt::format("attente{}@b.mg", wait.count());
    ASSERT_EQ(send(email).status, 200u);
    clock->advance(wait);
    EXPECT_EQ(verify(email, code_for(email)).body, reply) << wait.count();
  }
}

TEST_F(NoHostedService, AVerificationCountsForThirtyMinutes) {
  verify_address("a@b.mg");
  clock->advance(30min - 1us);
  // Confirmed: the restore goes on, and stops where it needs the hosted service itself.
  EXPECT_EQ(restore("A@b.mg ").body, R"({"error":"connexion Supabase impossible: service heberge non configure"})");
  // This brings the total to exactly thirty minutes, where the verification no longer counts for
  // the restore or for the first admin.
  clock->advance(1us);
  EXPECT_EQ(restore("a@b.mg").body, kNotVerified);
  EXPECT_EQ(create_admin("a@b.mg").body, kNotVerified);
  EXPECT_EQ(users(), 0);

  // Verifying the same address again is enough to go on; the refusals above do not block it.
  verify_address("a@b.mg");
  EXPECT_EQ(create_admin("a@b.mg").status, 200u);
}

TEST_F(NoHostedService, SendingRefusesAnAddressItWouldNotKeep) {
  // "@b.mg" takes 5 characters, so at(254) is 249 letters and the suffix, the longest address
  // accepted.
  const auto at = [](std::size_t length) { return std::string(length - 5, 'a') + "@b.mg"; };
  const std::pair<std::string, const char*> cases[] = {
      {"sans-arobase", R"({"error":"email invalide"})"},
      {"a@b.mg\ncode de verification pour x@y.mg : 000000", R"({"error":"email invalide"})"},
      {at(255), R"j({"error":"texte trop long : email (254 caracteres au plus)"})j"},
      {at(254), kOk},
  };
  for (const auto& [email, reply] : cases) EXPECT_EQ(send(email).body, reply) << email;
  // Only the 254-character address may have produced a line. A line forged through the line break
  // would make this two.
  EXPECT_EQ(log.count_starting_with("code de verification pour "), 1u);
}

TEST_F(NoHostedService, OnlyTheMachineItselfMayAskForACodeOrTryOne) {
  ASSERT_EQ(send("patron@b.mg").status, 200u);
  const auto code = code_for("patron@b.mg");
  EXPECT_EQ(send("patron@b.mg", "127.0.0.2").body, test::kForbidden);
  EXPECT_EQ(verify("patron@b.mg", code, "127.0.0.2").body, test::kForbidden);
  // Still the line of the first sending: the refused request drew no new code, which would also
  // have replaced the one tried below.
  EXPECT_EQ(log.count_starting_with("code de verification pour "), 1u);
  EXPECT_EQ(verify("patron@b.mg", code).body, kOk) << "the refused try did not use the code";
}

TEST_F(NoHostedService, AnAddressGetsAtMostFiveCodesInTenMinutes) {
  // The clock stands still, so the five requests fall at the same instant and leave the ten-minute
  // window together.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send("a@b.mg").status, 200u) << i;
  const auto fifth = code_for("a@b.mg");
  const auto refused = send("a@b.mg");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.body, R"({"error":"trop de tentatives, reessayez dans quelques minutes"})");
  // The refused sixth request must not write a line, as its code would be unusable.
  EXPECT_EQ(log.count_starting_with("code de verification pour a@b.mg "), 5u);
  EXPECT_EQ(send("autre@b.mg").status, 200u) << "another address has its own count";
  EXPECT_EQ(verify("a@b.mg", fifth).body, kOk) << "the refusal left the last code valid";

  // At exactly ten minutes the earlier requests no longer count, and the address may ask again.
  clock->advance(10min);
  EXPECT_EQ(send("a@b.mg").status, 200u);
}

// A device that asks codes for many addresses neither drops the owner's code nor their
// verification; addresses idle again make room.
TEST_F(NoHostedService, APendingCodeAndAVerificationOutlastAHundredOtherAddresses) {
  ASSERT_EQ(send("attend@b.mg").status, 200u);
  verify_address("verifie@b.mg");
  // Room for 98 of them beside the two.
  for (int i = 0; i < 100; ++i) {
    // The two addresses above and 98 more make 100 held at once. From i = 98 on, a new address is
    // refused with 429 instead of pushing out an older one.
    const auto reply = send(fmt::format("autre{}@b.mg", i));
    ASSERT_EQ(reply.status, i < 98 ? 200u : 429u) << i << " " << reply.body;
  }
  EXPECT_EQ(verify("attend@b.mg", code_for("attend@b.mg")).body, kOk);

  // The others' codes lapse; the verification, of 30 minutes, holds.
  clock->advance(10min);
  // A new address is accepted again because the lapsed codes have freed their places.
  ASSERT_EQ(send("nouveau@b.mg").status, 200u);
  EXPECT_EQ(create_admin("verifie@b.mg").status, 200u);
}

TEST_F(NoHostedService, ARestartForgetsCodesAndVerifications) {
  verify_address("verifie@b.mg");
  ASSERT_EQ(send("attend@b.mg").status, 200u);
  server.restart();
  // The log capture outlives the restart, so this is still the code that was sent. It is refused
  // because the server no longer holds it, not because it is wrong.
  EXPECT_EQ(verify("attend@b.mg", code_for("attend@b.mg")).body, kWrongCode);
  EXPECT_EQ(create_admin("verifie@b.mg").body, kNotVerified);
}

TEST_F(NoHostedService, WithAHostedServiceTheStandInAnswersNothing) {
  verify_address("local@b.mg");
  test::HostedStub stub;
  // The running server takes up this configuration without a restart.
  stub.configure(server.data_dir());
  stub.on("/functions/v1/send-verification-email", {200, kOk});
  stub.on("/functions/v1/verify-email-code", {200, R"({"ok":false,"status":"expired"})"});
  stub.on("/functions/v1/confirm-email-verified-recent", {200, R"({"ok":false})"});

  EXPECT_EQ(send("heberge@b.mg").body, kOk);
  EXPECT_EQ(verify("heberge@b.mg", "123456").body, R"({"error":"ce code a expire, demandez-en un nouveau"})");
  // The address the stand-in verified counts no more: the hosted service is asked.
  EXPECT_EQ(create_admin("local@b.mg").body, kNotVerified);
  std::vector<std::string> asked;
  for (const auto& request : stub.requests()) asked.push_back(request.target);
  // One request for each call above, in the same order, shows that the hosted service was asked
  // each time, even for the address verified locally.
  EXPECT_EQ(asked, (std::vector<std::string>{"/functions/v1/send-verification-email", "/functions/v1/verify-email-code",
                                             "/functions/v1/confirm-email-verified-recent"}));
  // The single line dates from verify_address, before the service was configured.
  EXPECT_EQ(log.count_starting_with("code de verification pour "), 1u);
  // Nor does it keep other devices out.
  EXPECT_EQ(send("heberge@b.mg", "127.0.0.2").body, kOk);
}

// How many times the text stands in the whole.
std::size_t times_in(const std::string& whole, const std::string& text) {
  std::size_t times = 0;
  // The search resumes after the whole match, so matches do not overlap: "aa" stands twice in
  // "aaaa". The text must not be empty, or the position would never advance.
  for (auto at = whole.find(text); at != std::string::npos; at = whole.find(text, at + text.size())) ++times;
  return times;
}

// The program's own sinks, as its owner reads them: the log file and the console.
TEST(StandInCodeLine, TheProgramWritesItOnceToItsLogFileAndOnceToItsConsole) {
  // Declared before the child process, so the directory object is destroyed after it.
  const test::TempDir dir;
  const auto data_dir = dir.path() / "data";
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(data_dir, port), .capture_output = true});
  ASSERT_TRUE(test::wait_until_answering(port)) << program.output() << program.errors();

  const auto reply =
      test::HttpClient(port).send_json("POST", "/api/onboarding/send-verification", json{{"email", "patron@b.mg"}});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const std::string line = "code de verification pour patron@b.mg : ";
  EXPECT_EQ(times_in(test::log_text(data_dir), line), 1u);
  // Both streams are joined before counting, so the line may go to either one, but writing it to
  // both would count as two.
  EXPECT_EQ(times_in(program.output() + program.errors(), line), 1u);
}

}  // namespace
}  // namespace zel
