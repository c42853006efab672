// A request whose body cannot be read is refused for its body before its caller is judged, on
// every route that reads one: a device without a session still learns what is wrong with what it
// sent, and a refused caller learns nothing of how the route reads.

#include <gtest/gtest.h>

#include <string>

#include "api/route_table.hpp"
#include "support/route_walk.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using test::kBodiless;

TEST(RouteBodies, AnUnreadableBodyIsRefusedBeforeTheCaller) {
  test::TestServer server;
  auto client = server.client();
  struct Probe {
    const char* content_type;
    const char* body;
    unsigned status;
  };
  const Probe probes[] = {{"text/plain", "{}", 415}, {"application/json", "{", 400}};
  const auto router = api::build_router(server.state());
  for (const auto& route : router.routes()) {
    if (route.method == "GET") continue;
    const auto target = test::target_of(route.pattern, [](const std::string&) { return "x"; });
    if (kBodiless.count({route.method, route.pattern})) {
      SCOPED_TRACE(route.method + " " + route.pattern);
      EXPECT_NE(client.request(route.method, target, "{}", {{"content-type", "text/plain"}}).status, 415u);
      continue;
    }
    for (const auto& probe : probes) {
      SCOPED_TRACE(route.method + " " + route.pattern + " " + probe.content_type);
      const auto r = client.request(route.method, target, probe.body, {{"content-type", probe.content_type}});
      EXPECT_EQ(r.status, probe.status) << r.body;
    }
  }
}

}  // namespace
}  // namespace zel
