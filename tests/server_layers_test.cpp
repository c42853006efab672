#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace zel {
namespace {

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

class ServerLayers : public ::testing::Test {
 protected:
  test::TestServer server;
  test::HttpClient client = server.client();
};

TEST_F(ServerLayers, PreflightIsAnsweredForAnyPath) {
  for (const char* path : {"/api/health", "/api/unknown", "/"}) {
    const auto r = client.request("OPTIONS", path, "", {{"origin", "http://tablette.local"}});
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    EXPECT_EQ(r.header("vary"), kVary);
  }
}

TEST_F(ServerLayers, EveryAnswerAllowsAnyOriginWithoutCredentials) {
  for (const char* path : {"/api/health", "/kitchen", "/media/missing.png"}) {
    const auto r = client.get(path, {{"origin", "http://caisse.local"}});
    EXPECT_EQ(r.header("access-control-allow-origin"), "*") << path;
    EXPECT_FALSE(r.header("access-control-allow-credentials")) << path;
    EXPECT_EQ(r.header_values("vary").back(), kVary);
  }
}

TEST_F(ServerLayers, HeadAnswersWithoutBody) {
  const auto r = client.request("HEAD", "/api/health");
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(client.get("/api/health").status, 200u);  // the connection is still usable
}

TEST_F(ServerLayers, MethodMismatchIs405WithAllow) {
  const auto r = client.request("PUT", "/api/health");
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(r.header("allow"), "GET,HEAD");
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
}

TEST_F(ServerLayers, BodiesAreCappedAtTwoMebibytes) {
  const std::string at_cap(2 * 1024 * 1024, ' ');
  EXPECT_EQ(client.send_json("POST", "/api/unknown", at_cap).status, 200u);

  auto fresh = server.client();
  const auto r = fresh.send_json("POST", "/api/unknown", at_cap + " ");
  EXPECT_EQ(r.status, 413u);
  EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace zel
