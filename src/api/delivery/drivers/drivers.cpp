/*
 * Manages the drivers' records and lists what each has delivered. A change is checked first, then
 * made inside db::write, and the reply is the record read back in that same write. An update also
 * publishes an event from inside its write, once the driver is known to exist. The record's own
 * SQL is left to the delivery functions and the column updates; the history query is spelled out
 * here, as it joins the tickets to their orders.
 */
#include <optional>
#include <string>

#include "api/delivery/drivers/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "delivery/drivers.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

constexpr std::int64_t kDriverMaxHistory = 200;

// The inner join drops a ticket whose order row is gone, so order_number and total have an order
// behind them. Column names must match those in DriverOrderRow::fields, hence the alias on d.id.
constexpr const char* kDriverHistory =
    "SELECT d.id AS delivery_order_id, d.order_id, o.order_number, d.customer_name, d.address, d.district, o.total, "
    "d.delivery_fee, d.delivery_status, d.payment_method, d.amount_to_collect, d.settled, d.created_at "
    "FROM delivery_orders d JOIN orders o ON o.id = d.order_id WHERE d.driver_id = ? "
    "ORDER BY d.created_at DESC LIMIT ?";

// One delivery of a driver's history: the ticket with its order's number and total.
struct DriverOrderRow {
  std::string delivery_order_id;
  std::string order_id;
  std::string order_number;
  std::optional<std::string> customer_name;
  std::optional<std::string> address;
  std::optional<std::string> district;
  // The order's total, from the orders table; the fee beside it comes from the ticket.
  double total = 0;
  double delivery_fee = 0;
  std::string delivery_status;
  std::optional<std::string> payment_method;
  // Passed on as stored: a null stays null here, where the cash settlement would count the
  // delivery fee instead.
  std::optional<double> amount_to_collect;
  // The column's number as it stands: 1 once a settlement has marked the order, and 0 is what the
  // owed queries look for.
  std::int64_t settled = 0;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("delivery_order_id", &DriverOrderRow::delivery_order_id),
      db::field("order_id", &DriverOrderRow::order_id), db::field("order_number", &DriverOrderRow::order_number),
      db::field("customer_name", &DriverOrderRow::customer_name), db::field("address", &DriverOrderRow::address),
      db::field("district", &DriverOrderRow::district), db::field("total", &DriverOrderRow::total),
      db::field("delivery_fee", &DriverOrderRow::delivery_fee),
      db::field("delivery_status", &DriverOrderRow::delivery_status),
      db::field("payment_method", &DriverOrderRow::payment_method),
      db::field("amount_to_collect", &DriverOrderRow::amount_to_collect),
      db::field("settled", &DriverOrderRow::settled), db::field("created_at", &DriverOrderRow::created_at));
};

// Only the name is required, and create_driver refuses a blank one. The optional fields are handed
// to the insert as they came.
struct CreateDriverDto {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle;
  std::optional<std::string> user_id;

  static constexpr auto record =
      http::record("CreateDriverDto", http::member("name", &CreateDriverDto::name).at_most(kMaxShortText),
                   http::member("phone", &CreateDriverDto::phone).at_most(kMaxShortText),
                   http::member("vehicle", &CreateDriverDto::vehicle).at_most(kMaxShortText),
                   http::member("user_id", &CreateDriverDto::user_id).at_most(kMaxShortText));
};

// Null clears the phone, the vehicle and the login link; it leaves the other fields.
struct UpdateDriverDto {
  std::optional<std::string> name;
  // Patch keeps an absent field apart from a null one; std::optional has a single empty state and
  // would merge "leave it" with "clear it".
  http::Patch<std::string> phone;
  http::Patch<std::string> vehicle;
  std::optional<std::string> status;
  std::optional<bool> active;
  http::Patch<std::string> user_id;

  static constexpr auto record =
      http::record("UpdateDriverDto",
                   http::member("name", &UpdateDriverDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("phone", &UpdateDriverDto::phone).at_most(kMaxShortText).updating_stored(),
                   http::member("vehicle", &UpdateDriverDto::vehicle).at_most(kMaxShortText).updating_stored(),
                   http::member("status", &UpdateDriverDto::status).at_most(kMaxShortText),
                   http::member("active", &UpdateDriverDto::active),
                   http::member("user_id", &UpdateDriverDto::user_id).at_most(kMaxShortText))
          .updating("delivery_drivers");
};

http::Response list_drivers(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(delivery::list_drivers(connection.db()));
}

http::Response create_driver(const AppState& state, http::Request&, CreateDriverDto dto, const auth::Claims&) {
  // The trimmed name is the one stored: " Nord " becomes "Nord", and a name made of spaces is
  // refused before the write opens.
  auto name = trim_white_space(dto.name);
  if (name.empty()) throw ApiError::bad_request("le nom est requis");
  const auto driver = db::write(*state.pool, [&](db::Database& db) {
    const auto id = new_id();
    // The name is moved into the insert, so code below must take it from the stored record.
    delivery::insert_driver(
        db, id, {.name = std::move(name), .phone = dto.phone, .vehicle = dto.vehicle, .user_id = dto.user_id},
        now_rfc3339(*state.clock));
    auto stored = delivery::find_driver(db, id);
    // The row was inserted just above in this write, so its absence is a database error and not a
    // not-found answer for the caller.
    if (!stored) throw db::DbError::no_rows();
    return stored;
  });
  return record_reply(*driver);
}

// The status word is checked before anything is written, and the fields go in one write: a
// refusal or an unknown driver changes nothing and announces nothing.
http::Response update_driver(const AppState& state, http::Request& request, UpdateDriverDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  // An absent status skips the test and leaves the stored word; a present one must be a word
  // is_driver_status accepts.
  if (dto.status && !delivery::is_driver_status(*dto.status)) throw ApiError::bad_request("statut invalide");
  db::ColumnUpdates updates;
  // Only collects the columns; nothing reaches the database until run() is called inside the
  // write.
  updates.given("name", dto.name)
      .given("phone", dto.phone)
      .given("vehicle", dto.vehicle)
      .given("status", dto.status)
      .given("active", dto.active)
      .given("user_id", dto.user_id);
  const auto driver = db::write(*state.pool, [&](db::Write& write) {
    // Fields, then the update time, then the reading: the record returned and announced must carry
    // both changes.
    updates.run(write.db(), "delivery_drivers", "id", id);
    delivery::touch_driver(write.db(), id, now_rfc3339(*state.clock));
    auto stored = delivery::find_driver(write.db(), id);
    if (!stored) throw ApiError::not_found("livreur");
    // Must stay below the not-found test, or an unknown id would be announced. The event carries
    // just the driver's id, so a listener that needs the new fields has to read them.
    events::Announcer(write, *state.events)
        .publish(events::Event::make("delivery.driver.updated", {{"driver_id", id}}));
    return stored;
  });
  return record_reply(*driver);
}

http::Response list_driver_orders(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // No check that the driver exists: an unknown id gives an empty list.
  return list_reply(
      db::query_all(connection.db(), kDriverHistory, db::from_row<DriverOrderRow>, id, kDriverMaxHistory));
}

}  // namespace

// The list and the history sort every row they read, off the I/O threads.
void register_driver_file_routes(Routes& routes) {
  routes.get("/api/delivery/drivers", list_drivers, Exec::Blocking);
  // The two changing routes get their guard through with_body, while the reading ones call
  // require_staff in their handlers.
  routes.post("/api/delivery/drivers", with_body<CreateDriverDto>(require_admin_or_gerant, create_driver));
  routes.patch("/api/delivery/drivers/:id", with_body<UpdateDriverDto>(require_admin_or_gerant, update_driver));
  routes.get("/api/delivery/drivers/:id/orders", list_driver_orders, Exec::Blocking);
}

}  // namespace zel::api
