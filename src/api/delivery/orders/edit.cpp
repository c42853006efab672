/*
 * Changes the stored fields of a delivery ticket from a partial body. Amounts are checked first,
 * then one write applies the given columns, stamps the ticket, reads it back and announces the
 * update, and the ticket as read there becomes the reply. The body's types carry the difference
 * between a field left out and one sent as null, and apply passes them on unchanged. Neither the
 * order's status nor the ticket's is moved here, and no history row is written.
 */
#include <optional>
#include <string>

#include "api/delivery/orders/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "delivery/ticket.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// Separate from the column updates, so updated_at moves even when the body gives no field.
constexpr const char* kTouchDeliveryTicket = "UPDATE delivery_orders SET updated_at = ? WHERE order_id = ?";

// Null leaves the name, phone, address and fee; it clears the six others.
struct UpdateDeliveryOrderDto {
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> address;
  // A Patch keeps absent and null apart, which a plain optional cannot: {"notes": null} clears the
  // notes, while {} leaves them.
  http::Patch<std::string> district;
  http::Patch<std::string> landmark;
  http::Patch<std::string> delivery_zone_id;
  std::optional<double> delivery_fee;
  http::Patch<std::string> payment_method;
  http::Patch<double> amount_to_collect;
  http::Patch<std::string> notes;

  static constexpr auto record =
      http::record("UpdateDeliveryOrderDto",
                   http::member("customer_name", &UpdateDeliveryOrderDto::customer_name)
                       .at_most(kMaxShortText)
                       .updating_stored(),
                   http::member("customer_phone", &UpdateDeliveryOrderDto::customer_phone)
                       .at_most(kMaxShortText)
                       .updating_stored(),
                   http::member("address", &UpdateDeliveryOrderDto::address).at_most(kMaxLongText).updating_stored(),
                   http::member("district", &UpdateDeliveryOrderDto::district).at_most(kMaxShortText).updating_stored(),
                   http::member("landmark", &UpdateDeliveryOrderDto::landmark).at_most(kMaxLongText).updating_stored(),
                   http::member("delivery_zone_id", &UpdateDeliveryOrderDto::delivery_zone_id).at_most(kMaxIdText),
                   http::member("delivery_fee", &UpdateDeliveryOrderDto::delivery_fee),
                   http::member("payment_method", &UpdateDeliveryOrderDto::payment_method).at_most(kMaxShortText),
                   http::member("amount_to_collect", &UpdateDeliveryOrderDto::amount_to_collect),
                   http::member("notes", &UpdateDeliveryOrderDto::notes).at_most(kMaxLongText).updating_stored())
          .updating("delivery_orders", "order_id");
};

// Stricter than creation, which lets a negative fee through. An absent or null amount to collect
// holds no value and passes.
void check(const UpdateDeliveryOrderDto& dto) {
  if (dto.delivery_fee) bounds::checked_non_negative_amount(*dto.delivery_fee);
  if (dto.amount_to_collect.value) bounds::checked_non_negative_amount(*dto.amount_to_collect.value);
}

// The fields in their fixed order, all in one transaction: a refused one (a zone that does not
// exist) leaves the ticket as it was.
void apply(db::Database& db, const UpdateDeliveryOrderDto& dto, const std::string& order_id) {
  // Each column stands alone: a new delivery_fee does not recompute amount_to_collect. With 5500
  // stored, raising the fee from 500 to 700 leaves 5500 unless the body gives the new amount too.
  db::ColumnUpdates()
      .given("customer_name", dto.customer_name)
      .given("customer_phone", dto.customer_phone)
      .given("address", dto.address)
      .given("district", dto.district)
      .given("landmark", dto.landmark)
      .given("delivery_zone_id", dto.delivery_zone_id)
      .given("delivery_fee", dto.delivery_fee)
      .given("payment_method", dto.payment_method)
      .given("amount_to_collect", dto.amount_to_collect)
      .given("notes", dto.notes)
      .run(db, "delivery_orders", "order_id", order_id);
}

http::Response update_delivery_order(const AppState& state, http::Request& request, UpdateDeliveryOrderDto dto,
                                     const auth::Claims&) {
  const std::string order_id(request.param("id"));
  // Before the write, so a refused amount never opens one.
  check(dto);
  const auto ticket = db::write(*state.pool, [&](db::Write& write) {
    apply(write.db(), dto, order_id);
    db::exec(write.db(), kTouchDeliveryTicket, now_rfc3339(*state.clock), order_id);
    // The updates above match no row for an unknown order and raise nothing; this load is what
    // answers it with a 404, inside the write and ahead of the event.
    auto changed = delivery::load_delivery_order(write.db(), order_id);
    events::Announcer(write, *state.events)
        .publish(events::Event::make("delivery.order.updated", {{"order_id", order_id}}));
    return changed;
  });
  return record_reply(ticket);
}

}  // namespace

void register_delivery_edit_routes(Routes& routes) {
  routes.patch("/api/delivery/orders/:id",
               with_body<UpdateDeliveryOrderDto>(require_delivery_manager, update_delivery_order));
}

}  // namespace zel::api
