// An order's lines while the kitchen has not accepted it, and its notes.

#include <functional>

#include "api/guards.hpp"
#include "api/orders/guest.hpp"
#include "api/orders/guest_pace.hpp"
#include "api/orders/requests.hpp"
#include "api/orders/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/column_updates.hpp"
#include "db/write.hpp"
#include "orders/line_edits.hpp"
#include "orders/load.hpp"
#include "orders/order_error.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

using orders::OrderStatus;

bool is_guest(const auth::StaffOrGuest& caller) { return std::holds_alternative<auth::GuestSession>(caller); }

// A guest adds lines only while the switch allows it and the kitchen has not accepted the order.
void require_guest_may_add(const AppState& state, const orders::Order& order) {
  // An unknown status is reported as an invalid order before the switch is looked at. With the
  // switch off, even a draft is closed to the guest.
  const auto status = orders::parse_status(order.status);
  if (!status) throw orders::OrderError::invalid(orders::unknown_status_message(order.status));
  if (!client_order_flags(*state.pool).allow_client_edit_before_kitchen) throw ApiError::forbidden();
  if (*status != OrderStatus::Draft && *status != OrderStatus::Sent) throw ApiError::forbidden();
}

// Staff and guests take the same path to the engine. What sets them apart is worked out here and
// travels in the request: who prices the options, whether a discount is allowed, and the check to
// run before the line is admitted.
http::Response add_item(const AppState& state, http::Request& request, AddOrderItemDto body,
                        const auth::StaffOrGuest& caller) {
  const std::string id(request.param("id"));
  const auto order = load_order_for_caller(state, id, caller);
  // Stays empty for staff, so their lines are not held to the bound on waiting lines.
  std::function<void(db::Database&)> room;
  if (const auto* guest = std::get_if<auth::GuestSession>(&caller)) {
    require_guest_may_add(state, order);
    // The table id is captured by value and the check counts on the database it is handed, because
    // the engine runs it later. The 1 is the single line this request adds, whatever its quantity.
    room = [table_id = guest->table_id](db::Database& db) { check_waiting_lines(db, table_id, 1); };
  }
  // Reserved after the checks above and before the engine runs: a caller refused earlier takes
  // nothing from the budget, and a table past its budget leaves the order unchanged.
  GuestSpend spend(state, request, caller, id);
  // Null for a guest, whose options are then priced by the menu and who gets no discount; the
  // right to discount is not even looked up.
  const auto* staff = std::get_if<auth::Claims>(&caller);
  return spend.paid(
      order_reply(orders::add_order_item(engine_env(state), {.order_id = id,
                                                             .line = {.menu_item_id = std::move(body.menu_item_id),
                                                                      .quantity = body.quantity,
                                                                      .options = std::move(body.options),
                                                                      .notes = std::move(body.notes)},
                                                             .options_priced_by_menu = staff == nullptr,
                                                             .may_discount = staff && may_discount(state, *staff),
                                                             .admit = std::move(room)})));
}

// Lowering stays open to guests; a raise adds portions, as a new line does.
http::Response change_item(const AppState& state, http::Request& request, UpdateItemDto body,
                           const auth::StaffOrGuest& caller) {
  const std::string id(request.param("id"));
  // Called for its check of the caller against the order; the order it returns is not needed.
  load_order_for_caller(state, id, caller);
  // The stored quantity is not compared here, so the switch is passed on for the engine to apply.
  // With it off, a guest may still go from 3 to 2 but not from 2 to 3. For staff the settings are
  // not read.
  const bool may_add = !is_guest(caller) || client_order_flags(*state.pool).allow_client_edit_before_kitchen;
  GuestSpend spend(state, request, caller, id);
  return spend.paid(
      order_reply(orders::change_item_quantity(engine_env(state), {.order_id = id,
                                                                   .line_id = std::string(request.param("item_id")),
                                                                   .quantity = body.quantity,
                                                                   .may_add_portions = may_add})));
}

// There is no body to parse, so the handler calls the guard itself instead of receiving the caller
// from with_body. The switch on guest edits plays no part in a removal.
http::Response remove_item(const AppState& state, http::Request& request) {
  const auto caller = require_staff_or_guest(state, request);
  const std::string id(request.param("id"));
  load_order_for_caller(state, id, caller);
  GuestSpend spend(state, request, caller, id);
  return spend.paid(
      order_reply(orders::remove_order_item(engine_env(state), id, std::string(request.param("item_id")))));
}

// Notes are no change of the order: neither updated_at nor the screens hear of them. A guest's
// note for the kitchen is dropped.
http::Response update_notes(const AppState& state, http::Request& request, UpdateOrderDto body,
                            const auth::StaffOrGuest& caller) {
  const std::string id(request.param("id"));
  load_order_for_caller(state, id, caller);
  // Must come before the updates are gathered, so that the stored kitchen note is left alone. A
  // guest who sends only that note ends in the empty case below.
  if (is_guest(caller)) body.notes_kitchen.reset();
  db::ColumnUpdates notes;
  notes.given("notes_client", body.notes_client).given("notes_kitchen", body.notes_kitchen);
  // With nothing to change, the order is answered as it stands: no write is opened and no budget
  // is reserved.
  if (notes.empty()) return order_reply(orders::read_back_order(*state.pool, id));
  GuestSpend spend(state, request, caller, id);
  db::write(*state.pool, [&](db::Database& db) { notes.run(db, "orders", "id", id); });
  // Read after the write has returned, so that the reply carries the new notes.
  return spend.paid(order_reply(orders::read_back_order(*state.pool, id)));
}

}  // namespace

// The names after the colons are those the handlers pass to request.param, so both must change
// together.
void register_order_line_routes(Routes& routes) {
  routes.patch("/api/orders/:id", with_body<UpdateOrderDto>(require_staff_or_guest, update_notes));
  routes.post("/api/orders/:id/items", with_body<AddOrderItemDto>(require_staff_or_guest, add_item));
  routes.patch("/api/orders/:id/items/:item_id", with_body<UpdateItemDto>(require_staff_or_guest, change_item));
  routes.del("/api/orders/:id/items/:item_id", remove_item);
}

}  // namespace zel::api
