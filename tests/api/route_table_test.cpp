/*
 * Pins the HTTP surface of the server: the method and path pattern of each route the router
 * registers must match a table written out by hand, and addresses outside it must answer as
 * errors. The first two tests build a router from a test server's state and compare its routes
 * with the table, in both directions and for repeats. The last one sends real requests through a
 * client and checks status, headers and body for unknown addresses, interface pages and a known
 * address asked with the wrong method. Adding, removing or renaming a route therefore means
 * editing the table too. Each test makes its own server, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "api/route_table.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

// Every endpoint the LAN server may answer: method and path pattern.
const std::set<std::pair<std::string, std::string>> kRouteTable = {
    {"GET", "/api/health"},
    {"GET", "/api/server/status"},
    {"GET", "/api/server/tables"},
    {"POST", "/api/server/call"},
    {"POST", "/api/auth/login"},
    {"POST", "/api/auth/pin-login"},
    {"GET", "/api/auth/staff"},
    {"POST", "/api/auth/recovery/local"},
    {"POST", "/api/auth/recovery/support/request"},
    {"POST", "/api/auth/recovery/support/verify"},
    {"POST", "/api/auth/recovery/support/apply"},
    {"GET", "/api/auth/recovery/status"},
    {"POST", "/api/auth/recovery/regenerate"},
    {"POST", "/api/onboarding/send-verification"},
    {"POST", "/api/onboarding/verify-code"},
    {"GET", "/api/menu"},
    {"GET", "/api/menu/daily"},
    {"GET", "/api/menu/profitability"},
    {"POST", "/api/menu/daily/activate"},
    {"DELETE", "/api/menu/daily/:menu_item_id"},
    {"POST", "/api/menu/categories"},
    {"POST", "/api/menu/items"},
    {"PATCH", "/api/menu/items/:id"},
    {"DELETE", "/api/menu/items/:id"},
    {"POST", "/api/menu/items/:id/options"},
    {"GET", "/api/menu/items/:id/recipe"},
    {"POST", "/api/menu/items/:id/recipe"},
    {"DELETE", "/api/menu/items/:id/recipe/:stock_item_id"},
    {"POST", "/api/menu/items/:id/photos"},
    {"DELETE", "/api/menu/items/:id/photos/:photo_id"},
    {"DELETE", "/api/menu/items/:id/options/:option_id"},
    {"GET", "/api/zones"},
    {"POST", "/api/zones"},
    {"PATCH", "/api/zones/:id"},
    {"DELETE", "/api/zones/:id"},
    {"GET", "/api/tables"},
    {"POST", "/api/tables"},
    {"GET", "/api/tables/:id"},
    {"PATCH", "/api/tables/:id"},
    {"DELETE", "/api/tables/:id"},
    {"POST", "/api/tables/:id/regenerate-qr"},
    {"GET", "/api/tables/:id/history"},
    {"POST", "/api/tables/:id/open-service"},
    {"POST", "/api/tables/:id/approve-service"},
    {"POST", "/api/tables/:id/close-service"},
    {"GET", "/api/media"},
    {"POST", "/api/media"},
    {"GET", "/api/media/active"},
    {"PATCH", "/api/media/:id"},
    {"DELETE", "/api/media/:id"},
    {"GET", "/api/display-contents"},
    {"POST", "/api/display-contents"},
    {"PATCH", "/api/display-contents/:id"},
    {"DELETE", "/api/display-contents/:id"},
    {"GET", "/api/display-playlists"},
    {"POST", "/api/display-playlists"},
    {"GET", "/api/display-playlists/:id"},
    {"PATCH", "/api/display-playlists/:id"},
    {"DELETE", "/api/display-playlists/:id"},
    {"POST", "/api/display-playlists/:id/items"},
    {"PATCH", "/api/display-playlists/:id/items/:item_id"},
    {"DELETE", "/api/display-playlists/:id/items/:item_id"},
    {"GET", "/api/displays"},
    {"POST", "/api/displays/detect"},
    {"PATCH", "/api/displays/:id"},
    {"DELETE", "/api/displays/:id"},
    {"POST", "/api/displays/:id/start"},
    {"POST", "/api/displays/:id/stop"},
    {"POST", "/api/displays/:id/pause"},
    {"POST", "/api/displays/:id/resume"},
    {"POST", "/api/displays/:id/current-content"},
    {"GET", "/api/displays/:id/playback"},
    {"GET", "/api/orders"},
    {"POST", "/api/orders"},
    {"GET", "/api/orders/counter"},
    {"GET", "/api/orders/:id"},
    {"PATCH", "/api/orders/:id"},
    {"GET", "/api/orders/:id/payments"},
    {"POST", "/api/orders/:id/send"},
    {"POST", "/api/orders/:id/serve"},
    {"POST", "/api/orders/:id/request-bill"},
    {"POST", "/api/orders/:id/cancel"},
    {"POST", "/api/orders/:id/transfer-table"},
    {"POST", "/api/orders/:id/merge"},
    {"POST", "/api/orders/:id/split"},
    {"POST", "/api/orders/:id/items"},
    {"PATCH", "/api/orders/:id/items/:item_id"},
    {"DELETE", "/api/orders/:id/items/:item_id"},
    {"GET", "/api/kitchen/orders"},
    {"POST", "/api/kitchen/orders/:id/accept"},
    {"POST", "/api/kitchen/orders/:id/start"},
    {"POST", "/api/kitchen/orders/:id/ready"},
    {"POST", "/api/kitchen/items/:item_id/ready"},
    {"POST", "/api/kitchen/orders/:id/rupture"},
    {"POST", "/api/kitchen/orders/:id/call-server"},
    {"POST", "/api/kitchen/orders/:id/add-time"},
    {"POST", "/api/kitchen/orders/:id/toggle-priority"},
    {"GET", "/api/server-calls"},
    {"PATCH", "/api/server-calls/:id"},
    {"GET", "/api/payments"},
    {"POST", "/api/payments"},
    {"POST", "/api/payments/:id/void"},
    {"GET", "/api/settings/public"},
    {"GET", "/api/settings"},
    {"POST", "/api/settings"},
    {"GET", "/api/client/table/:qr_token"},
    {"POST", "/api/client/table/:qr_token/resume"},
    {"POST", "/api/client/table/:qr_token/service/activate"},
    {"GET", "/api/client/orders/:id"},
    {"POST", "/api/client/feedback"},
    {"GET", "/api/client/feedback/:order_id"},
    {"GET", "/api/client/suggestions/:menu_item_id"},
    {"GET", "/api/users"},
    {"POST", "/api/users"},
    {"PATCH", "/api/users/:id"},
    {"GET", "/api/users/:id/permissions"},
    {"POST", "/api/users/:id/permissions"},
    {"GET", "/api/stock/items"},
    {"POST", "/api/stock/items"},
    {"PATCH", "/api/stock/items/:id"},
    {"DELETE", "/api/stock/items/:id"},
    {"POST", "/api/stock/items/:id/movements"},
    {"GET", "/api/stock/movements"},
    {"GET", "/api/stock/alerts"},
    {"GET", "/api/expenses"},
    {"POST", "/api/expenses"},
    {"DELETE", "/api/expenses/:id"},
    {"POST", "/api/cash-sessions/open"},
    {"GET", "/api/cash-sessions/current"},
    {"GET", "/api/day-closure/preview"},
    {"POST", "/api/day-closure/close"},
    {"GET", "/api/day-closure/history"},
    {"GET", "/api/activity"},
    {"DELETE", "/api/activity"},
    {"GET", "/api/losses"},
    {"POST", "/api/losses"},
    {"DELETE", "/api/losses/:id"},
    {"POST", "/api/losses/:id/validate"},
    {"GET", "/api/alerts"},
    {"PATCH", "/api/alerts/:id"},
    {"GET", "/api/dashboard/profile"},
    {"POST", "/api/dashboard/profile"},
    {"GET", "/api/dashboard/overview"},
    {"GET", "/api/dashboard/operations"},
    {"GET", "/api/dashboard/stock-alerts"},
    {"GET", "/api/fraud/report"},
    {"GET", "/api/tv/kitchen"},
    {"GET", "/api/tv/hall"},
    {"GET", "/api/tv/waitlist"},
    {"GET", "/api/loyalty/customers"},
    {"GET", "/api/loyalty/customers/:id"},
    {"PATCH", "/api/loyalty/customers/:id"},
    {"GET", "/api/loyalty/customers/:id/transactions"},
    {"POST", "/api/loyalty/customers/:id/redeem"},
    {"POST", "/api/loyalty/earn"},
    {"GET", "/api/feedback"},
    {"GET", "/api/delivery/zones"},
    {"POST", "/api/delivery/zones"},
    {"PATCH", "/api/delivery/zones/:id"},
    {"DELETE", "/api/delivery/zones/:id"},
    {"GET", "/api/delivery/drivers"},
    {"POST", "/api/delivery/drivers"},
    {"GET", "/api/delivery/drivers/fleet-summary"},
    {"PATCH", "/api/delivery/drivers/:id"},
    {"GET", "/api/delivery/drivers/:id/orders"},
    {"POST", "/api/delivery/drivers/:id/settlement"},
    {"GET", "/api/delivery/drivers/:id/settlements"},
    {"GET", "/api/delivery/customers"},
    {"POST", "/api/delivery/customers"},
    {"GET", "/api/delivery/customers/search"},
    {"GET", "/api/delivery/customers/:id"},
    {"PATCH", "/api/delivery/customers/:id"},
    {"GET", "/api/delivery/orders"},
    {"POST", "/api/delivery/orders"},
    {"GET", "/api/delivery/orders/mine"},
    {"GET", "/api/delivery/orders/:id"},
    {"PATCH", "/api/delivery/orders/:id"},
    {"POST", "/api/delivery/orders/:id/assign-driver"},
    {"POST", "/api/delivery/orders/:id/mark-out"},
    {"POST", "/api/delivery/orders/:id/mark-delivered"},
    {"POST", "/api/delivery/orders/:id/mark-failed"},
    {"POST", "/api/delivery/orders/:id/cancel"},
    {"GET", "/api/takeaway/orders"},
    {"POST", "/api/takeaway/orders"},
    {"PATCH", "/api/takeaway/orders/:id"},
    {"POST", "/api/takeaway/orders/:id/mark-picked-up"},
    {"GET", "/api/reports/delivery"},
    {"GET", "/api/reports/takeaway"},
    {"GET", "/api/reports/suppliers"},
    {"GET", "/api/reports/inventory"},
    {"GET", "/api/printers"},
    {"POST", "/api/printers"},
    {"POST", "/api/printers/detect"},
    {"PATCH", "/api/printers/:id"},
    {"DELETE", "/api/printers/:id"},
    {"POST", "/api/printers/:id/test"},
    {"POST", "/api/print/jobs"},
    {"GET", "/api/print/logs"},
    {"GET", "/api/suggestions"},
    {"POST", "/api/suggestions"},
    {"PATCH", "/api/suggestions/:id"},
    {"DELETE", "/api/suggestions/:id"},
    {"POST", "/api/suggestions/:id/accept"},
    {"GET", "/ws"},
    {"GET", "/media/:filename"},
    {"GET", "/api/suppliers"},
    {"POST", "/api/suppliers"},
    {"PATCH", "/api/suppliers/:id"},
    {"DELETE", "/api/suppliers/:id"},
    {"GET", "/api/suppliers/:id/purchases"},
    {"POST", "/api/supplier-purchases"},
    {"GET", "/api/supplier-purchases/:id"},
    {"POST", "/api/supplier-payments"},
    {"GET", "/api/inventories"},
    {"POST", "/api/inventories"},
    {"GET", "/api/inventories/:id"},
    {"PATCH", "/api/inventories/:id/items/:item_id"},
    {"POST", "/api/inventories/:id/validate"},
    {"POST", "/api/inventories/:id/cancel"},
    {"GET", "/api/reservations"},
    {"POST", "/api/reservations"},
    {"GET", "/api/reservations/:id"},
    {"PATCH", "/api/reservations/:id"},
    {"POST", "/api/reservations/:id/confirm"},
    {"POST", "/api/reservations/:id/cancel"},
    {"POST", "/api/reservations/:id/arrived"},
    {"POST", "/api/reservations/:id/no-show"},
    {"POST", "/api/reservations/:id/assign-table"},
    {"POST", "/api/reservations/:id/create-order"},
    {"POST", "/api/reservations/:id/complete"},
    {"POST", "/api/reservations/:id/report"},
    {"POST", "/api/reservations/:id/refund-deposit"},
    {"GET", "/api/updates/status"},
    {"POST", "/api/updates/check"},
    {"GET", "/api/updates/history"},
    {"POST", "/api/updates/prepare-manual"},
    {"GET", "/api/updates/changelog"},
    {"GET", "/api/announcements/active"},
    {"GET", "/api/setup/needs-admin"},
    {"POST", "/api/setup/create-admin"},
    {"POST", "/api/setup/restore-cloud"},
    {"GET", "/api/setup/state"},
    {"POST", "/api/setup/start"},
    {"POST", "/api/setup/step"},
    {"POST", "/api/setup/complete"},
    {"POST", "/api/setup/reset"},
    {"POST", "/api/setup/generate-tables"},
    {"POST", "/api/setup/demo-data"},
    {"GET", "/api/invoices"},
    {"POST", "/api/invoices"},
    {"GET", "/api/invoices/:id"},
    {"PATCH", "/api/invoices/:id"},
    {"POST", "/api/invoices/:id/issue"},
    {"POST", "/api/invoices/:id/cancel"},
    {"POST", "/api/invoices/:id/credit-note"},
    {"GET", "/api/devices"},
    {"GET", "/api/devices/connected"},
    {"PATCH", "/api/devices/:id"},
    {"POST", "/api/devices/:id/authorize"},
    {"POST", "/api/devices/:id/block"},
    {"POST", "/api/devices/:id/assign-role"},
    {"GET", "/api/devices/kiosks"},
    {"POST", "/api/devices/kiosks"},
    {"PATCH", "/api/devices/kiosks/:id"},
    {"POST", "/api/devices/kiosks/:id/enable"},
    {"POST", "/api/devices/kiosks/:id/disable"},
    {"POST", "/api/devices/kiosks/:id/block"},
    {"POST", "/api/devices/kiosks/:id/renew-token"},
    {"POST", "/api/devices/kiosks/:id/revoke"},
    {"GET", "/api/kiosk/config"},
    {"POST", "/api/kiosk/sessions"},
    {"GET", "/api/kiosk/sessions/:id"},
    {"POST", "/api/kiosk/sessions/:id/cart"},
    {"POST", "/api/kiosk/sessions/:id/confirm-order"},
    {"GET", "/api/kiosk/tables"},
    {"POST", "/api/kiosk/holds"},
    {"POST", "/api/kiosk/holds/:id/cancel"},
    {"POST", "/api/kiosk/assistance"},
    {"GET", "/api/waitlist"},
    {"POST", "/api/waitlist"},
    {"GET", "/api/waitlist/:id/ticket"},
    {"PATCH", "/api/waitlist/:id/status"},
    {"POST", "/api/waitlist/:id/assign-table"},
    {"POST", "/api/waitlist/:id/confirm-seated"},
    {"POST", "/api/waitlist/:id/absent"},
};

// The router registers exactly the declared table: none missing, none added, none twice.
TEST(RouteTable, HasItsFixedSize) {
  // The server is declared before the router built from its state, so it is destroyed after it.
  // Keep that order when changing the setup.
  test::TestServer server;
  const auto router = api::build_router(server.state());
  std::set<std::pair<std::string, std::string>> registered;
  // Patterns are compared as text, parameter names included. Renaming ":id" to ":order_id" in one
  // registration makes the old pattern missing and the new one unlisted, even though both match
  // the same addresses.
  for (const auto& route : router.routes()) registered.insert({route.method, route.pattern});
  // The set drops repeats while the router's list keeps them, so the two sizes differ as soon as
  // one endpoint is registered twice: a list of 3 routes with one pair repeated gives 3 against 2.
  // This has to be checked apart, because the comparison of sets below cannot see a repeat.
  EXPECT_EQ(router.routes().size(), registered.size());
  // This loop adds nothing to the verdict of the set comparison that follows, but it names each
  // absent endpoint on a line of its own, where a mismatch between two sets this long would be
  // hard to read.
  for (const auto& [method, path] : kRouteTable) {
    EXPECT_EQ(registered.count({method, path}), 1u) << "not registered: " << method << " " << path;
  }
  // Equality also fails on a route that is registered but not declared, which the loop above does
  // not look for.
  EXPECT_EQ(registered, kRouteTable);
}

// The opposite direction of the loop in the previous test: it walks what the router registered and
// names each route the table lacks. A route registered twice passes here both times, since only
// membership is asked; the size check of the previous test is what catches it.
TEST(RouteTable, EveryRegisteredRouteIsInTheTable) {
  test::TestServer server;
  const auto router = api::build_router(server.state());
  // With no routes the loop below would run zero times and the test would pass without checking a
  // thing, so an empty router ends it here.
  ASSERT_FALSE(router.routes().empty());
  for (const auto& route : router.routes()) {
    EXPECT_EQ(kRouteTable.count({route.method, route.pattern}), 1u) << route.method << " " << route.pattern;
  }
}

// A client that mistypes an address must not read the interface's page as a stored write.
TEST(RouteTable, AnAddressNoRouteAnswersIsAnErrorButForTheInterfacePages) {
  test::TestServer server;
  auto client = server.client();
  // The body served at "/" is the reference that the interface pages are compared with further
  // down, so the test holds no copy of the page and survives a change of its content.
  const auto page = client.get("/").body;
  // An empty reference would let an empty answer from "/kitchen" pass the body comparison, so the
  // test stops here rather than go on with it.
  ASSERT_FALSE(page.empty());
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
  };
  // Most 404 rows sit close to a real route, to show that near misses are not matched:
  // "/api/menu/item/1" against "/api/menu/items/:id", or an order's "/bill" against its
  // "/request-bill". "/api/orders/" must not be taken as "/api/orders/:id" with an empty id.
  // "/kitchen" and "/server" appear with both outcomes, because the page is given to GET and HEAD
  // while a writing method on the same address gets the 404.
  const Case cases[] = {
      {"GET", "/api/not-a-route", 404},
      {"GET", "/api/orders/", 404},  // a trailing "/" is another address
      {"GET", "/api/orders/0c6f/bills?x=1", 404},
      {"HEAD", "/api/not-a-route", 404},
      {"POST", "/api/orders/0c6f5c1e-1d0b-4b8e-9a51-2f0e1d5c7a10/bill", 404},
      {"PATCH", "/api/menu/item/1", 404},
      {"DELETE", "/api/tables/1/qr", 404},
      {"PUT", "/api/settings/x", 404},
      {"POST", "/kitchen", 404},
      {"PATCH", "/server", 404},
      {"DELETE", "/", 404},
      {"PUT", "/assets", 404},
      {"GET", "/kitchen", 200},
      {"HEAD", "/server", 200},
      {"POST", "/api/orders/counter", 405},  // a known address with another method
  };
  for (const auto& c : cases) {
    // Names the request in the failure messages of this pass, since all rows share the same
    // expectations below.
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // A string_view makes the comparisons with "GET" and "HEAD" below compare characters; on the
    // bare const char* they would compare pointers.
    const std::string_view method = c.method;
    const bool read = method == "GET" || method == "HEAD";
    // GET and HEAD go out without a body, the other methods with an empty JSON object, so a
    // writing request is well formed and its address and method are what is left to refuse.
    const auto r = read ? client.request(c.method, c.target) : client.send_json(c.method, c.target, std::string("{}"));
    EXPECT_EQ(r.status, c.status);
    // The branch follows the expected status, not the received one, so a row that gets the wrong
    // answer is still held to the headers and body it should have had. These are EXPECT checks, so
    // the remaining rows run as well.
    if (c.status == 200) {
      EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
      // A HEAD answer carries the headers of the GET but no body, so for HEAD the content type is
      // all there is to compare.
      if (method == "GET") {
        EXPECT_EQ(r.body, page);
      }
    } else if (c.status == 404) {
      // The error is JSON for page addresses too: POST "/kitchen" gets the same answer as an
      // unknown address under "/api".
      EXPECT_EQ(r.header("content-type"), "application/json");
      if (method != "HEAD") {
        // Compared byte for byte, so a change of spacing or wording in the error body fails here.
        EXPECT_EQ(r.body, R"({"error":"route introuvable"})");
      }
    } else {
      // Reached by the 405 row alone; a row with another new status would land here too and need
      // its own branch. The table lists "/api/orders/counter" with GET only, and HEAD comes along
      // with it. PATCH is absent although "/api/orders/:id" takes it, which shows that the literal
      // "counter" wins over the parameter when the allowed methods are gathered.
      EXPECT_EQ(r.header("allow"), "GET,HEAD");
      // Unlike the 404, this refusal has no JSON body: the status and the Allow header say it all.
      EXPECT_TRUE(r.body.empty());
    }
  }
}

}  // namespace
}  // namespace zel
