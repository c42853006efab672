#include <gtest/gtest.h>

#include "auth/tokens.hpp"
#include "auth/user_store.hpp"
#include "devices/fixture.hpp"
#include "support/ws_client.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

class Tracker : public Devices {
 protected:
  std::string row_of(const std::string& agent, const std::string& column) {
    return scalar("SELECT " + column + " FROM connected_devices WHERE ip_address = '127.0.0.1' AND user_agent = '" +
                  agent + "'");
  }
  std::string token_at(const std::string& user_id, std::string_view secret, Instant at) {
    auto connection = server.state().pool->acquire();
    return auth::issue_token(secret, *auth::find_user(connection.db(), user_id), at);
  }
};

TEST_F(Tracker, UserAgentFormsNameTheRow) {
  struct Case {
    std::string name;
    HeaderList headers;
    std::string agent;
  };
  const std::vector<Case> cases = {
      {"no header", {}, "inconnu"},
      {"byte outside ASCII", {{"user-agent", "Tablette \xc3\xa9"}}, "inconnu"},
      {"empty header", {{"user-agent", ""}}, ""},
      {"tab kept", {{"user-agent", "Caisse\t2"}}, "Caisse\t2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.get("/api/health", c.headers).status, 200u);
    EXPECT_EQ(row_of(c.agent, "device_name"), "Appareil 127.0.0.1");
    EXPECT_EQ(row_of(c.agent, "connected_at"), "2026-03-14T10:00:00.000000Z");
  }
  EXPECT_EQ(count("connected_devices WHERE user_agent IN ('inconnu', '', 'Caisse\t2')"), 3);
}

TEST_F(Tracker, OnlyAValidBearerTokenNamesTheUser) {
  const auto other = staff("caissier");
  const auto now = clock->now();
  struct Case {
    std::string name;
    std::string authorization;
    std::string user;  // the stored user after a first request of admin
  };
  const std::vector<Case> cases = {
      {"no token", "", admin.id},
      {"lower-case prefix", "bearer " + token_for(server.state(), other.id), admin.id},
      {"two spaces", "Bearer  " + token_for(server.state(), other.id), admin.id},
      {"other secret", "Bearer " + token_at(other.id, "another-secret", now), admin.id},
      {"expired", "Bearer " + token_at(other.id, *server.state().jwt_secret, now - 48h), admin.id},
      {"other user", "Bearer " + token_for(server.state(), other.id), other.id},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto agent = "poste-" + std::to_string(i);
    auto headers = admin.headers;
    headers.emplace_back("user-agent", agent);
    client.get("/api/health", headers);
    HeaderList second{{"user-agent", agent}};
    if (!c.authorization.empty()) second.emplace_back("authorization", c.authorization);
    client.get("/api/health", second);
    EXPECT_EQ(row_of(agent, "user_id"), c.user);
  }
}

TEST_F(Tracker, ParallelFirstRequestsMakeOneRow) {
  const auto replies = at_once(server.port(), 12, [](HttpClient& own, int) {
    return own.get("/api/health", {{"user-agent", "meme-tablette"}});
  });
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'meme-tablette'"), 1);
}

TEST_F(Tracker, AWriteInTheSameSecondIsSkippedTheNextSecondRenews) {
  const HeaderList tablet{{"user-agent", "tablette"}};
  client.get("/api/health", tablet);
  sql("UPDATE connected_devices SET offline_notified_at = 'marque' WHERE user_agent = 'tablette'");
  clock->advance(900ms);
  client.get("/api/health", tablet);
  EXPECT_EQ(row_of("tablette", "last_seen_at"), "2026-03-14T10:00:00.000000Z");
  EXPECT_EQ(row_of("tablette", "offline_notified_at"), "marque");

  clock->advance(100ms);
  client.get("/api/health", tablet);
  EXPECT_EQ(row_of("tablette", "last_seen_at"), "2026-03-14T10:00:01.000000Z");
  EXPECT_EQ(row_of("tablette", "offline_notified_at"), "NULL");
  EXPECT_EQ(row_of("tablette", "connected_at"), "2026-03-14T10:00:00.000000Z");
}

TEST_F(Tracker, RenewalKeepsWhatManagersSet) {
  const HeaderList tablet{{"user-agent", "tablette"}};
  client.get("/api/health", tablet);
  sql("UPDATE connected_devices SET device_name = 'Bar', device_type = 'tablette', role_assigned = 'bar', "
      "is_trusted = 1, is_blocked = 1 WHERE user_agent = 'tablette'");
  clock->advance(2s);
  EXPECT_EQ(client.get("/api/health", tablet).status, 200u);
  EXPECT_EQ(scalar("SELECT device_name || device_type || role_assigned || is_trusted || is_blocked FROM "
                   "connected_devices WHERE user_agent = 'tablette'"),
            "Bartablettebar11");
}

TEST_F(Tracker, EveryPathIsTrackedButPreflights) {
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    HeaderList extra;
    bool tracked;
  };
  const std::vector<Case> cases = {
      {"media", "GET", "/media/absent.jpg", {}, true},
      {"interface fallback", "GET", "/une/page", {}, true},
      {"unknown api path", "GET", "/api/nulle-part", {}, true},
      {"preflight",
       "OPTIONS",
       "/api/health",
       {{"origin", "http://10.0.0.5"}, {"access-control-request-method", "GET"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderList headers{{"user-agent", c.name}};
    headers.insert(headers.end(), c.extra.begin(), c.extra.end());
    client.request(c.method, c.target, "", headers);
    EXPECT_EQ(count("connected_devices WHERE user_agent = '" + c.name + "'"), c.tracked ? 1 : 0);
  }
}

TEST_F(Tracker, TheWebSocketUpgradeIsTrackedAndStillOpens) {
  WsClient socket(server.port(), "/ws?token=" + token_for(server.state(), admin.id));
  EXPECT_EQ(row_of("inconnu", "device_name"), "Appareil 127.0.0.1");
  EXPECT_EQ(row_of("inconnu", "user_id"), "NULL");  // the query's token is not read
}

TEST_F(Tracker, AFailedWriteStillServesTheRequest) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON connected_devices BEGIN SELECT RAISE(ABORT, 'plein'); END");
  EXPECT_EQ(client.get("/api/health", {{"user-agent", "refuse"}}).status, 200u);
  EXPECT_EQ(count("connected_devices WHERE user_agent = 'refuse'"), 0);
}

}  // namespace
}  // namespace zel::test
