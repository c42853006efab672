#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "hosted/backend_call.hpp"
#include "support/hosted_stub.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

using Mode = test::StubReply::Mode;

class HostedClient : public ::testing::Test {
 protected:
  hosted::Endpoint endpoint() const { return {stub.base_url(), "cle-publique-de-test"}; }
  // The error text of a function call, or "" when it answered.
  std::string failure_of(const std::string& function, const hosted::Endpoint& to) {
    try {
      hosted::call_backend_function(to, function, nlohmann::json::object());
      return "";
    } catch (const hosted::HostedError& e) {
      return e.what();
    }
  }

  test::HostedStub stub;
  hosted::LocalVerification local{std::make_shared<const SystemClock>()};
};

TEST_F(HostedClient, FunctionCallPostsCompactJsonWithTheKey) {
  stub.on("/functions/v1/envoi", {200, R"({"ok":true})"});
  const auto reply = hosted::call_backend_function(endpoint(), "envoi", {{"zeta", 1}, {"alpha", "a"}});
  EXPECT_EQ(reply, (nlohmann::json{{"ok", true}}));
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/functions/v1/envoi");
  EXPECT_EQ(requests[0].body, R"({"alpha":"a","zeta":1})");
  EXPECT_EQ(requests[0].header("apikey"), "cle-publique-de-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].header("authorization"));
}

TEST_F(HostedClient, AnyJsonReplyIsReturnedWhateverItsStatus) {
  const std::pair<test::StubReply, nlohmann::json> cases[] = {
      {{500, R"({"error":"x"})"}, {{"error", "x"}}},
      {{200, "true"}, true},
      {{401, " [1,2] \n"}, {1, 2}},
  };
  for (const auto& [reply, expected] : cases) {
    stub.on("/functions/v1/f", reply);
    EXPECT_EQ(hosted::call_backend_function(endpoint(), "f", nullptr), expected) << reply.body;
  }
}

TEST_F(HostedClient, BodiesThatAreNotOneJsonValueAreInvalidReplies) {
  for (const char* body : {"", "pas du json", R"({"ok":true} en trop)", "{"}) {
    stub.on("/functions/v1/f", {200, body});
    EXPECT_TRUE(failure_of("f", endpoint()).starts_with("reponse serveur invalide: ")) << body;
  }
}

TEST_F(HostedClient, UnreachableOrRefusedAddressesFailBeforeAnyReply) {
  const auto closed_port = [] {
    test::HostedStub gone;
    return gone.base_url();
  }();
  const hosted::Endpoint cases[] = {
      {closed_port, "k"},         {"http://example.invalid", "k"},  // plain HTTP only goes to loopback
      {"ftp://127.0.0.1:1", "k"}, {"", ""},
      {stub.base_url(), ""},
  };
  for (const auto& to : cases) {
    EXPECT_TRUE(failure_of("f", to).starts_with("connexion Supabase impossible: ")) << to.base_url;
  }
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(HostedClient, TimeLimitTellsNoHeadFromAStalledBody) {
  stub.on("/functions/v1/silence", {200, "", Mode::NeverAnswer});
  stub.on("/functions/v1/tete", {200, "", Mode::HeadThenStall});
  auto silent = std::async(std::launch::async, [&] { return failure_of("silence", endpoint()); });
  auto stalled = std::async(std::launch::async, [&] { return failure_of("tete", endpoint()); });
  EXPECT_TRUE(silent.get().starts_with("connexion Supabase impossible: "));
  EXPECT_TRUE(stalled.get().starts_with("reponse serveur invalide: "));
}

TEST_F(HostedClient, SupportProcedureNeedsExactlyTheExpectedType) {
  using T = nlohmann::json::value_t;
  const std::tuple<test::StubReply, T, std::optional<nlohmann::json>> cases[] = {
      {{200, R"("ok")"}, T::string, "ok"},
      {{500, R"( "used" )"}, T::string, "used"},
      {{200, "true"}, T::boolean, true},
      {{200, R"("true")"}, T::boolean, std::nullopt},
      {{401, R"({"message":"jwt"})"}, T::string, std::nullopt},
      {{200, "null"}, T::string, std::nullopt},
      {{200, "1"}, T::boolean, std::nullopt},
      {{200, R"("ok" "ok")"}, T::string, std::nullopt},
      {{200, ""}, T::string, std::nullopt},
  };
  for (const auto& [reply, expected, result] : cases) {
    stub.on("/rest/v1/rpc/proc", reply);
    EXPECT_EQ(hosted::call_support_procedure(endpoint(), "proc", {{"p", 1}}, expected), result) << reply.body;
  }
  const auto request = stub.requests().back();
  EXPECT_EQ(request.target, "/rest/v1/rpc/proc");
  EXPECT_EQ(request.header("apikey"), "cle-publique-de-test");
  EXPECT_EQ(request.header("authorization"), "Bearer cle-publique-de-test");
}

TEST_F(HostedClient, EmailConfirmationIsTrueOnlyForOkTrue) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"ok":true})", true},
      {R"({"ok":"true"})", false},
      {R"({"ok":1})", false},
      {R"({"ok":false})", false},
      {"{}", false},
      {"true", false},
      {"pas du json", false},
  };
  for (const auto& [body, confirmed] : cases) {
    stub.on("/functions/v1/confirm-email-verified-recent", {200, body});
    EXPECT_EQ(hosted::confirm_email_verified_recent(endpoint(), local, "machine", "Ana@Example.com"), confirmed)
        << body;
  }
  EXPECT_EQ(stub.requests().back().body, R"({"email":"Ana@Example.com","machine_id_hash":"machine"})");
  EXPECT_FALSE(hosted::confirm_email_verified_recent({}, local, "machine", "a@b.c"));
}

TEST(HostedEndpoint, EnvironmentComesBeforeTheDataFolder) {
  test::TempDir dir;
  EXPECT_FALSE(hosted::configured_endpoint(dir.path()).configured());

  test::HostedStub stub;
  stub.configure(dir.path(), "cle-fichier");
  auto endpoint = hosted::configured_endpoint(dir.path());
  EXPECT_EQ(endpoint.base_url, stub.base_url());
  EXPECT_EQ(endpoint.api_key, "cle-fichier");

  ::setenv("ZEL_DAVUD_BACKEND_URL", "https://projet.example/", 1);
  ::setenv("ZEL_DAVUD_BACKEND_KEY", "cle-env", 1);
  endpoint = hosted::configured_endpoint(dir.path());
  ::unsetenv("ZEL_DAVUD_BACKEND_URL");
  ::unsetenv("ZEL_DAVUD_BACKEND_KEY");
  EXPECT_EQ(endpoint.base_url, "https://projet.example");
  EXPECT_EQ(endpoint.api_key, "cle-env");
}

// The address may be written as the functions' base or as the project's origin, in the
// environment or in the data folder's file: the functions and the procedures are reached at
// their one path either way.
TEST(HostedEndpoint, TheFunctionsBaseAndTheOriginAloneReachTheSamePaths) {
  test::HostedStub stub;
  stub.on("/functions/v1/envoi", {200, R"({"ok":true})"});
  stub.on("/rest/v1/rpc/verifier", {200, "true"});
  const auto origin = stub.base_url();
  int calls = 0;
  for (const auto& written : {origin, origin + "/", origin + "/functions/v1", origin + "/functions/v1/"}) {
    for (const bool from_environment : {true, false}) {
      SCOPED_TRACE(written + (from_environment ? " (environment)" : " (file)"));
      test::TempDir dir;
      test::ScopedEnv url("ZEL_DAVUD_BACKEND_URL", from_environment ? written.c_str() : nullptr);
      test::ScopedEnv key("ZEL_DAVUD_BACKEND_KEY", from_environment ? "cle" : nullptr);
      if (!from_environment) {
        std::ofstream(dir.path() / hosted::kEndpointFile) << nlohmann::json{{"base_url", written}, {"api_key", "cle"}};
      }
      const auto endpoint = hosted::configured_endpoint(dir.path());
      EXPECT_TRUE(hosted::says_ok(hosted::call_backend_function(endpoint, "envoi", nlohmann::json::object())));
      EXPECT_EQ(hosted::call_support_procedure(endpoint, "verifier", nlohmann::json::object(),
                                               nlohmann::json::value_t::boolean),
                nlohmann::json(true));
      calls += 2;
    }
  }
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(calls));
  for (const auto& request : requests) {
    EXPECT_TRUE(request.target == "/functions/v1/envoi" || request.target == "/rest/v1/rpc/verifier") << request.target;
  }
}

}  // namespace
}  // namespace zel
