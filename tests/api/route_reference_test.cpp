#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "api/route_table.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using Endpoint = std::pair<std::string, std::string>;  // method, pattern

// Every "### `METHOD /path`" heading of the reference, with how often it appears.
std::map<Endpoint, int> documented_endpoints(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::regex heading(R"re(^### `([A-Z]+) (/\S*)`\s*$)re");
  std::map<Endpoint, int> listed;
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, heading)) ++listed[{match[1], match[2]}];
  }
  return listed;
}

std::string lines_of(const std::set<Endpoint>& endpoints) {
  std::string text;
  for (const auto& [method, pattern] : endpoints) text += "\n  " + method + " " + pattern;
  return text;
}

// The reference is read by the people who call the API: a route it lacks is one they cannot
// find, and a route it names that the server lacks is one they would call in vain.
TEST(RouteReference, ListsEveryRegisteredRouteOnce) {
  const auto file = std::filesystem::path(ZEL_SOURCE_DIR).parent_path() / "docs" / "api.md";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const auto listed = documented_endpoints(file);

  test::TestServer server;
  const auto router = api::build_router(server.state());
  std::set<Endpoint> registered;
  for (const auto& route : router.routes()) registered.insert({route.method, route.pattern});

  std::set<Endpoint> missing;
  std::set<Endpoint> unknown;
  std::set<Endpoint> repeated;
  for (const auto& endpoint : registered) {
    if (!listed.contains(endpoint)) missing.insert(endpoint);
  }
  for (const auto& [endpoint, count] : listed) {
    if (!registered.contains(endpoint)) unknown.insert(endpoint);
    if (count > 1) repeated.insert(endpoint);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " registered routes missing from docs/api.md:" << lines_of(missing);
  EXPECT_TRUE(unknown.empty()) << unknown.size()
                               << " routes of docs/api.md that are not registered:" << lines_of(unknown);
  EXPECT_TRUE(repeated.empty()) << "routes listed more than once in docs/api.md:" << lines_of(repeated);
}

}  // namespace
}  // namespace zel
