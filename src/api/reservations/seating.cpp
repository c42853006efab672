#include <string>

#include "api/guards.hpp"
#include "api/reservations/record.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "orders/create.hpp"
#include "payments/records.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

namespace rs = reservation_status;

constexpr const char* kNotArrived = "la reservation doit etre au statut 'arrivee' pour creer la commande";
constexpr const char* kDefaultDepositMethod = "especes";

// Only an arrived party is seated: of two seatings at once, the second finds it seated.
constexpr const char* kSeat =
    "UPDATE reservations SET status = 'assise', order_id = ?, updated_at = ? WHERE id = ? AND status = 'arrivee'";

// A deposit still held by the restaurant; one handed back is no longer part of the bill.
bool deposit_held(const Reservation& reservation) {
  return reservation.deposit_paid != 0 && reservation.deposit_refunded == 0 && reservation.deposit_amount > 0;
}

// Runs inside the order's write: a refusal or a failure here takes the order back with it.
void seat(const AppState& state, const auth::Claims& caller, const std::string& id, db::Database& db,
          const orders::NewOrder& order) {
  const auto now = now_rfc3339(*state.clock);
  if (db::exec(db, kSeat, order.id, now, id) == 0) throw ApiError::bad_request(kNotArrived);
  const auto seated = read_back_reservation(db, id);
  if (deposit_held(seated)) {
    try {
      payments::insert_payment(db, {.id = new_id(),
                                    .order_id = order.id,
                                    .method = seated.deposit_method.value_or(kDefaultDepositMethod),
                                    .amount = seated.deposit_amount,
                                    .created_by_user_id = caller.sub,
                                    .created_at = now});
    } catch (const db::DbError& e) {
      // Not a database failure worth another try: the stored method is refused.
      throw from_db_error(e);
    }
  }
  insert_reservation_history(db, *state.clock, id, rs::kArrived, rs::kSeated, caller.sub);
}

http::Response seat_into_order(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_service(state, request);
  const std::string id(request.param("id"));
  const auto reservation = [&] {
    auto connection = state.pool->acquire();
    return load_reservation(connection.db(), id);
  }();
  if (reservation.status != rs::kArrived) throw ApiError::bad_request(kNotArrived);
  if (!reservation.table_id) throw ApiError::bad_request("assignez une table avant de creer la commande");

  orders::CreateOrderDto input;
  input.table_id = reservation.table_id;
  input.source = "caisse";
  input.notes_client = reservation.notes;
  const auto order =
      orders::create_order(engine_env(state), input, caller.sub,
                           [&](db::Write& w, const orders::NewOrder& created) -> orders::StepAnnouncement {
                             seat(state, caller, id, w.db(), created);
                             return {};
                           });
  std::string body;
  JsonWriter out(body);
  out.begin_object().key("order");
  orders::write_json(out, order);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace

void register_reservation_seating_routes(Routes& routes) {
  routes.post("/api/reservations/:id/create-order", seat_into_order);
}

}  // namespace zel::api
