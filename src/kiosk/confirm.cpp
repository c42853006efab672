/*
 * Turns a kiosk session and its cart into an order. The hold and the cart are checked first,
 * before the order's transaction begins. Order creation then calls back into a conversion step,
 * which claims the session and the hold, opens the guests' session or adds the takeaway row, and
 * changes the order's status. A refusal thrown in that step undoes the order with it. What the
 * step produced comes back through a local variable, which also shows whether this call made the
 * order.
 */
#include "kiosk/confirm.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "kiosk/holds.hpp"
#include "orders/create.hpp"
#include "orders/status_change.hpp"
#include "orders/takeaway_row.hpp"
#include "tables/guest_session.hpp"

namespace zel::kiosk {
namespace {

constexpr std::chrono::hours kTableSessionLifetime{4};

constexpr const char* kActiveHold = "SELECT * FROM table_holds WHERE id = ? AND status = 'active'";
constexpr const char* kLapseHold = "UPDATE table_holds SET status = 'expired' WHERE id = ?";
// The status condition makes the changed-row count the test: of two confirmations of one session,
// the first changes one row and the second none.
constexpr const char* kConvertSession =
    "UPDATE kiosk_sessions SET status = 'converted' WHERE id = ? AND status = 'active'";
constexpr const char* kConvertHold = "UPDATE table_holds SET status = 'converted' WHERE id = ? AND status = 'active'";
constexpr const char* kRecordKiosk = "UPDATE orders SET kiosk_device_id = ? WHERE id = ?";

constexpr const char* kHoldLapsed = "la selection de table a expire, veuillez recommencer";
constexpr const char* kAlreadyConfirmed = "cette commande a deja ete validee";
constexpr const char* kTableTaken = "cette table est deja occupee, veuillez en choisir une autre";

// The session's hold, while active and within its time.
TableHold live_hold(const events::Env& env, const KioskSession& session) {
  // A session without a hold is refused before a connection is taken from the pool.
  if (!session.table_hold_id) throw ApiError::bad_request("aucune table selectionnee");
  std::optional<TableHold> hold;
  {
    // The block ends the connection's scope before the lapse below is written through the same
    // pool.
    auto connection = env.pool.acquire();
    hold = db::query_optional(connection.db(), kActiveHold, TableHold::from_row, *session.table_hold_id);
  }
  if (!hold) throw ApiError(410, kHoldLapsed);
  const auto expiry = parse_rfc3339(hold->expires_at);
  // An expiry that cannot be parsed counts as lapsed, and a hold expiring exactly now is still
  // live.
  if (!expiry || *expiry < env.clock.now()) {
    // Written on its own and before the throw, so the expired status stays although the
    // confirmation is refused.
    db::write_statement(env.pool, kLapseHold, hold->id);
    throw ApiError(410, kHoldLapsed);
  }
  return std::move(*hold);
}

void check_cart(const std::vector<KioskCartItem>& items) {
  if (items.empty()) throw ApiError::bad_request("le panier est vide");
  // The line count is checked before the loop, so an oversized cart is refused without walking its
  // items.
  if (items.size() > bounds::kMaxOrderLines) {
    throw ApiError::bad_request(fmt::format("le panier compte trop de lignes ({} au plus)", bounds::kMaxOrderLines));
  }
  for (const auto& item : items) {
    if (item.quantity > bounds::kMaxLineQuantity) {
      throw ApiError::bad_request(fmt::format("quantite trop elevee ({} au plus)", bounds::kMaxLineQuantity));
    }
    if (item.options.size() > bounds::kMaxLineOptions) {
      throw ApiError::bad_request(fmt::format("trop d'options sur une ligne ({} au plus)", bounds::kMaxLineOptions));
    }
    // Called for its check alone; the amount it returns is not needed here.
    for (const auto& option : item.options) bounds::checked_amount(option.price_delta);
  }
}

orders::CreateOrderDto order_request(const KioskSession& session, const std::optional<TableHold>& hold,
                                     const std::vector<KioskCartItem>& items) {
  orders::CreateOrderDto request;
  if (hold) request.table_id = hold->table_id;
  request.source = "client_qr";
  request.order_type = hold ? "dine_in" : "takeaway";
  request.order_channel = orders::kDefaultOrderChannel;
  // The key depends on the session alone, so confirming again, even with another cart, repeats it
  // and can meet the order already stored.
  request.idempotency_key = "kiosk-session-" + session.id;
  for (const auto& item : items) {
    request.items.push_back({item.menu_item_id, item.quantity, item.options, item.notes});
  }
  return request;
}

// What the creation step did on the attempt that committed.
struct Conversion {
  std::string order_id;
  std::optional<std::string> guest_token;
};

}  // namespace

ConfirmedOrder confirm_order(const events::Env& env, const KioskDevice& device, const KioskSession& session,
                             const std::vector<KioskCartItem>& items) {
  const bool takeaway = session.order_type == "takeaway";
  // Any order type but takeaway needs a hold. From here on, an empty hold is what marks the order
  // as takeaway.
  std::optional<TableHold> hold;
  if (!takeaway) hold = live_hold(env, session);
  check_cart(items);

  std::optional<Conversion> done;
  const auto convert = [&](db::Write& w, const orders::NewOrder& order) -> orders::StepAnnouncement {
    auto& db = w.db();
    // The step may run again on a new attempt, so whatever an earlier one left is cleared first.
    done.reset();
    if (db::exec(db, kConvertSession, session.id) == 0) throw ApiError(409, kAlreadyConfirmed);
    Conversion conversion{.order_id = order.id, .guest_token = {}};
    if (hold) {
      // The earlier check of the hold ran outside this transaction, so the hold may have ended
      // since; zero changed rows shows it.
      if (db::exec(db, kConvertHold, hold->id) == 0) throw ApiError(410, kHoldLapsed);
      std::optional<tables::GuestSessionKeys> keys;
      try {
        keys = tables::open_guest_session(db, env.clock.now(), hold->table_id, kTableSessionLifetime);
      } catch (const db::DbError& e) {
        // A unique violation here means the table already has a session, so it becomes a 409;
        // other database errors pass on unchanged.
        if (e.is_unique_violation()) throw ApiError(409, kTableTaken);
        throw;
      }
      if (!keys) throw ApiError(409, kTableTaken);
      conversion.guest_token = std::move(keys->guest_token);
    } else {
      orders::insert_takeaway_row(w, env.clock, order.id, {});
    }
    db::exec(db, kRecordKiosk, device.id, order.id);
    // Stamped through the order's own connection, so a refused order leaves no stamp.
    stamp_kiosk(db, env.clock, device.id);
    const auto sent = orders::change_order_status(w, env.clock, {.order_id = order.id});
    activity::log_activity(w, env.clock,
                           {.user_id = {},
                            .action = "kiosk.order_created",
                            .module = "kiosk",
                            .detail = order.order_number,
                            .device = device.name});
    // Set only once every step has succeeded; a throw above leaves it empty.
    done = std::move(conversion);
    // The status change is copied because this function runs after the step has returned, while
    // the database is captured as the write's own object, not a local.
    return [&db, sent](events::Announcer& announce) { orders::announce_status_change(db, announce, sent); };
  };
  const auto created = orders::create_order(env, order_request(session, hold, items), std::nullopt, convert);
  // An order stored under the session's key by an earlier confirmation: this one converted nothing.
  if (!done || done->order_id != created.order.id) throw ApiError(409, kAlreadyConfirmed);
  return {.guest_token = done->guest_token, .order = created};
}

}  // namespace zel::kiosk
