/*
 * Builds a sample route table, dispatches requests straight into it without a server, and judges
 * the outcome by the response. A named handler answers with its own name and the parameters it
 * received, so the body tells which route was chosen and what was extracted. Paths that match no
 * route reach the fallback, while a known path with the wrong method yields 405.
 */
#include <gtest/gtest.h>

#include "http/router.hpp"

namespace zel::http {
namespace {

Handler named(std::string name) {
  // The name is captured by value because the handler outlives this call inside the router.
  return [name](Request& r) {
    std::string body = name;
    for (const auto& [k, v] : r.params) body += " " + k + "=" + v;
    return Response::text(200, body);
  };
}

Router sample() {
  Router router;
  router.add("GET", "/api/orders", named("orders.list"));
  router.add("POST", "/api/orders", named("orders.create"));
  // This literal path also fits the pattern /api/orders/:id below, as activate fits
  // /api/menu/daily/:menu_item_id; the cases check that the literal takes the request in both.
  router.add("GET", "/api/orders/counter", named("orders.counter"));
  router.add("GET", "/api/orders/:id", named("orders.get"));
  router.add("PATCH", "/api/orders/:id", named("orders.patch"));
  router.add("PATCH", "/api/orders/:id/items/:item_id", named("items.patch"));
  router.add("POST", "/api/menu/daily/activate", named("daily.activate"));
  router.add("DELETE", "/api/menu/daily/:menu_item_id", named("daily.remove"));
  router.add("GET", "/media/:filename", named("media"));
  router.fallback([](Request&) { return Response::text(200, "fallback"); });
  return router;
}

Response call(const Router& router, std::string method, std::string path) {
  Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  return router.dispatch(request);
}

TEST(Router, MatchesPathsAndMethods) {
  const auto router = sample();
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    const char* body;
  };
  // Parameters are decoded after the path is split: x%2Fy stays one segment and arrives as x/y. A
  // parameter spans exactly one segment, so /media/a/b and /media both miss /media/:filename.
  const Case cases[] = {
      {"GET", "/api/orders", 200, "orders.list"},
      {"POST", "/api/orders", 200, "orders.create"},
      {"GET", "/api/orders/counter", 200, "orders.counter"},
      {"PATCH", "/api/orders/counter", 405, ""},  // the literal wins even without the method
      {"GET", "/api/orders/abc", 200, "orders.get id=abc"},
      {"PATCH", "/api/orders/a%20b/items/x%2Fy", 200, "items.patch id=a b item_id=x/y"},
      {"DELETE", "/api/menu/daily/activate", 405, ""},
      {"DELETE", "/api/menu/daily/42", 200, "daily.remove menu_item_id=42"},
      {"GET", "/api/orders/", 200, "fallback"},  // a trailing "/" is another path
      {"GET", "/API/ORDERS", 200, "fallback"},
      {"POST", "/api/unknown", 200, "fallback"},
      {"GET", "/media/a/b", 200, "fallback"},
      {"GET", "/media", 200, "fallback"},
      {"GET", "/media/%FF", 400, "Invalid URL: Cannot parse percent-encoded text as UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto response = call(router, c.method, c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST(Router, MethodMismatchNamesTheAllowedMethods) {
  const auto router = sample();
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  };
  // HEAD is listed wherever GET is registered. Only the methods of the winning path count:
  // /api/orders/counter leaves out the PATCH of /api/orders/:id.
  const Case cases[] = {
      {"PUT", "/api/orders", "GET,HEAD,POST"},
      {"POST", "/api/orders/counter", "GET,HEAD"},
      {"TRACE", "/api/orders/1", "GET,HEAD,PATCH"},
      {"GET", "/api/menu/daily/activate", "POST"},
  };
  for (const auto& c : cases) {
    const auto response = call(router, c.method, c.path);
    EXPECT_EQ(response.status, 405u);
    EXPECT_EQ(response.headers.get("allow").value_or(""), c.allow);
    EXPECT_TRUE(response.body.empty());
  }
}

TEST(Router, HeadRunsGetWithoutTheBody) {
  const auto response = call(sample(), "HEAD", "/api/orders");
  EXPECT_EQ(response.status, 200u);
  EXPECT_TRUE(response.body.empty());
  // The length is that of the body GET would send: orders.list has 11 characters.
  EXPECT_EQ(response.headers.get("content-length").value_or(""), "11");
}

TEST(Router, RefusesARouteRegisteredTwice) {
  Router router;
  router.add("GET", "/a/:id", named("a"));
  EXPECT_THROW(router.add("GET", "/a/:id", named("b")), std::logic_error);
  // The same pattern under another method is no duplicate.
  EXPECT_NO_THROW(router.add("POST", "/a/:id", named("c")));
}

}  // namespace
}  // namespace zel::http
