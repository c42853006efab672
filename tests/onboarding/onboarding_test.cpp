/*
 * Checks how the server relays e-mail verification to a hosted service, played here by a stub. A
 * test sets the stub's reply for a path, calls an onboarding endpoint, then compares the answer to
 * the client and, where it matters, the request the stub received. When the server refuses a
 * request by itself, the stub must have received nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/installation_id.hpp"
#include "support/hosted_stub.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using nlohmann::json;
using Mode = test::StubReply::Mode;

constexpr const char* kSend = "/functions/v1/send-verification-email";
constexpr const char* kVerify = "/functions/v1/verify-email-code";

class Onboarding : public ::testing::Test {
 protected:
  // The body runs once all members are built, so the server is already there when its data
  // directory is made to point to the stub.
  Onboarding() { stub.configure(server.data_dir()); }

  test::HttpResponse send(const json& body) {
    return client.send_json("POST", "/api/onboarding/send-verification", body);
  }
  test::HttpResponse verify(const json& body) { return client.send_json("POST", "/api/onboarding/verify-code", body); }
  std::string machine_id() const { return platform::get_machine_id(server.data_dir()); }

  test::TestServer server;
  // Made from the server, so it has to be declared after it.
  test::HttpClient client = server.client();
  test::HostedStub stub;
};

TEST_F(Onboarding, SendingRelaysTheTrimmedAddressWithTheInstallationId) {
  stub.on(kSend, {200, R"({"ok":true})"});
  // The non-breaking space must be trimmed like the plain ones, while the capitals of the address
  // are kept. The extra member is accepted but not relayed.
  const auto r = send({{"email", " \u00a0Gerant@Example.mg\t"}, {"other", 1}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kSend);
  EXPECT_EQ(requests[0].header("apikey"), "cle-publique-de-test");
  // The JSON library keeps object keys sorted, so both dumps list the members in the same order
  // and can be compared as text.
  EXPECT_EQ(requests[0].body, json({{"email", "Gerant@Example.mg"}, {"machine_id_hash", machine_id()}}).dump());

  // A true ok decides alone, even beside an error text.
  stub.on(kSend, {200, R"({"ok":true,"error":"x"})"});
  EXPECT_EQ(send({{"email", "a@b"}}).status, 200u);
}

TEST_F(Onboarding, SendingRefusals) {
  // Only a boolean true counts as success. An error text is passed on as it is, even when empty or
  // sent with a 500; a missing error, or one that is not a text, gives the general message.
  const std::pair<test::StubReply, std::string> cases[] = {
      {{200, R"({"ok":"true"})"}, "envoi du code echoue"},
      {{200, R"({"ok":false,"error":""})"}, ""},
      {{200, R"({"ok":false,"error":5})"}, "envoi du code echoue"},
      {{500, R"({"error":"quota"})"}, "quota"},
      {{200, R"([true])"}, "envoi du code echoue"},
  };
  for (const auto& [reply, message] : cases) {
    stub.on(kSend, reply);
    const auto r = send({{"email", "a@b"}});
    EXPECT_EQ(r.status, 400u) << reply.body;
    EXPECT_EQ(r.body, json({{"error", message}}).dump()) << reply.body;
  }
  // An empty body is not JSON. Only the start of the message is compared, as the rest depends on
  // the parser.
  stub.on(kSend, {200, ""});
  EXPECT_TRUE(send({{"email", "a@b"}}).json()["error"].get<std::string>().starts_with("reponse serveur invalide: "));
}

TEST_F(Onboarding, VerificationTrimsBothTextsAndNamesTheRefusal) {
  stub.on(kVerify, {200, R"({"ok":true})"});
  EXPECT_EQ(verify({{"email", " a@b "}, {"code", "\n123456 "}}).status, 200u);
  EXPECT_EQ(stub.requests().back().body,
            json({{"code", "123456"}, {"email", "a@b"}, {"machine_id_hash", machine_id()}}).dump());

  // The status is matched with its case, so USED gets the general message. An error text from the
  // service is not passed on here, unlike when sending.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":false,"status":"expired"})", "ce code a expire, demandez-en un nouveau"},
      {R"({"ok":false,"status":"used"})", "ce code a deja ete utilise"},
      {R"({"ok":false,"status":"USED"})", "code invalide"},
      {R"({"ok":false})", "code invalide"},
      {R"({"ok":false,"error":"x"})", "code invalide"},
      {R"({"ok":1,"status":7})", "code invalide"},
  };
  for (const auto& [reply, message] : cases) {
    stub.on(kVerify, {400, reply});
    const auto r = verify({{"email", "a@b"}, {"code", "1"}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, json({{"error", message}}).dump()) << reply;
  }
}

TEST_F(Onboarding, TheBodyReaderRefusesIncompleteBodies) {
  // A missing member, or a code given as a number, is refused with 422 before the service is
  // contacted.
  EXPECT_EQ(send(json::object()).status, 422u);
  EXPECT_EQ(verify({{"email", "a@b"}}).status, 422u);
  EXPECT_EQ(verify({{"email", "a@b"}, {"code", 123}}).status, 422u);
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Onboarding, AnUnavailableInstallationIdIsTheRefusal) {
  // Opening the stream and closing it at once leaves an empty file. The server must report it
  // rather than send a request with an empty id.
  std::ofstream(server.data_dir() / "installation_id").close();
  const auto r = send({{"email", "a@b"}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with("identifiant d'installation vide")) << r.body;
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(Onboarding, AServiceThatNeverAnswersIsUnreachable) {
  // The stub gives no reply at all, so the refusal comes from the server's own request failing.
  stub.on(kSend, {200, "", Mode::NeverAnswer});
  const auto r = send({{"email", "a@b"}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with("connexion Supabase impossible: ")) << r.body;
}

}  // namespace
}  // namespace zel
