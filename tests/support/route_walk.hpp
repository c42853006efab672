/*
 * Gives tests that go through every route two things: a set of method and pattern pairs to look a
 * route up in, and a way to turn a pattern into a concrete request target. The set is keyed by the
 * exact pattern text, parameter names included, so a route whose parameter is renamed in the
 * router no longer matches its entry here. The caller supplies the parameter values through a
 * callback, which lets one walk use real ids and another made-up ones.
 */
#pragma once
// What the tests that walk the route table (api::build_router(state).routes()) share: the routes
// that take no body, and the targets of a pattern.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace zel::test {

using Endpoint = std::pair<std::string, std::string>;  // method, pattern

// The routes that take no body: what they are sent is never read.
inline const std::set<Endpoint> kBodiless = {
    {"POST", "/api/auth/recovery/regenerate"},
    {"POST", "/api/auth/recovery/support/request"},
    {"POST", "/api/setup/start"},
    {"POST", "/api/setup/complete"},
    {"POST", "/api/setup/reset"},
    {"POST", "/api/setup/demo-data"},
    {"DELETE", "/api/menu/items/:id"},
    {"DELETE", "/api/menu/items/:id/options/:option_id"},
    {"DELETE", "/api/menu/items/:id/photos/:photo_id"},
    {"DELETE", "/api/menu/items/:id/recipe/:stock_item_id"},
    {"DELETE", "/api/menu/daily/:menu_item_id"},
    {"POST", "/api/orders/:id/send"},
    {"POST", "/api/orders/:id/serve"},
    {"POST", "/api/orders/:id/request-bill"},
    {"DELETE", "/api/orders/:id/items/:item_id"},
    {"POST", "/api/takeaway/orders/:id/mark-picked-up"},
    {"DELETE", "/api/tables/:id"},
    {"POST", "/api/tables/:id/regenerate-qr"},
    {"DELETE", "/api/zones/:id"},
    {"POST", "/api/tables/:id/approve-service"},
    {"POST", "/api/tables/:id/close-service"},
    {"POST", "/api/invoices/:id/issue"},
    {"POST", "/api/invoices/:id/credit-note"},
    {"POST", "/api/kitchen/orders/:id/accept"},
    {"POST", "/api/kitchen/orders/:id/start"},
    {"POST", "/api/kitchen/orders/:id/ready"},
    {"POST", "/api/kitchen/items/:item_id/ready"},
    {"POST", "/api/kitchen/orders/:id/toggle-priority"},
    {"POST", "/api/kitchen/orders/:id/call-server"},
    {"POST", "/api/kiosk/holds/:id/cancel"},
    {"POST", "/api/waitlist/:id/absent"},
    {"POST", "/api/waitlist/:id/confirm-seated"},
    {"DELETE", "/api/suggestions/:id"},
    {"POST", "/api/reservations/:id/confirm"},
    {"POST", "/api/reservations/:id/arrived"},
    {"POST", "/api/reservations/:id/no-show"},
    {"POST", "/api/reservations/:id/complete"},
    {"POST", "/api/reservations/:id/create-order"},
    {"POST", "/api/reservations/:id/refund-deposit"},
    {"DELETE", "/api/display-contents/:id"},
    {"DELETE", "/api/display-playlists/:id"},
    {"DELETE", "/api/display-playlists/:id/items/:item_id"},
    {"DELETE", "/api/displays/:id"},
    {"POST", "/api/displays/:id/start"},
    {"POST", "/api/displays/:id/stop"},
    {"POST", "/api/displays/:id/pause"},
    {"POST", "/api/displays/:id/resume"},
    {"DELETE", "/api/media/:id"},
    {"POST", "/api/delivery/orders/:id/mark-out"},
    {"POST", "/api/delivery/orders/:id/mark-delivered"},
    {"DELETE", "/api/delivery/zones/:id"},
    {"DELETE", "/api/stock/items/:id"},
    {"POST", "/api/losses/:id/validate"},
    {"DELETE", "/api/losses/:id"},
    {"POST", "/api/inventories/:id/cancel"},
    {"POST", "/api/inventories/:id/validate"},
    {"DELETE", "/api/activity"},
    {"POST", "/api/devices/:id/authorize"},
    {"POST", "/api/devices/:id/block"},
    {"POST", "/api/devices/kiosks/:id/renew-token"},
    {"POST", "/api/devices/kiosks/:id/revoke"},
    {"POST", "/api/devices/kiosks/:id/enable"},
    {"POST", "/api/devices/kiosks/:id/disable"},
    {"POST", "/api/devices/kiosks/:id/block"},
    {"DELETE", "/api/printers/:id"},
    {"POST", "/api/printers/detect"},
    {"POST", "/api/printers/:id/test"},
    {"DELETE", "/api/suppliers/:id"},
    {"DELETE", "/api/expenses/:id"},
    {"POST", "/api/updates/prepare-manual"},
    {"POST", "/api/updates/check"},
};

// The pattern with value_of(name) in each ":name" segment.
inline std::string target_of(const std::string& pattern,
                             const std::function<std::string(const std::string&)>& value_of) {
  // Built piece by piece, each piece keeping its leading slash: "/api/orders/:id" is cut at 0, 4
  // and 11 into "/api", "/orders" and "/:id". An empty pattern gives an empty target.
  std::string target;
  std::size_t at = 0;
  while (at < pattern.size()) {
    // The search starts one past `at` to skip the slash that opens this piece. Without a further
    // slash, find returns npos, the largest size, and min turns it into the pattern's end.
    const auto end = std::min(pattern.find('/', at + 1), pattern.size());
    const auto segment = pattern.substr(at, end - at);
    // substr(2) drops "/:", so value_of receives "id" for "/:id". Its result goes in unescaped: a
    // value with a slash would add a segment, so the caller must encode what needs it. A name that
    // appears twice is asked for twice, from left to right.
    target += segment.starts_with("/:") ? "/" + value_of(segment.substr(2)) : segment;
    // `end` is at least at + 1, so the loop advances on each turn, even over a lone trailing
    // slash, which is kept.
    at = end;
  }
  return target;
}

}  // namespace zel::test
