/*
 * Takes a new delivery order over HTTP: the body is trimmed and checked, turned into a plain order
 * request and handed to orders::create_order along with a step that writes what is particular to a
 * delivery. The step works inside the order's own write, where it settles the fee, inserts the
 * ticket, saves the customer's card, records the first status and logs the activity. It also reads
 * the ticket back into a variable of the handler, which the reply needs once create_order has
 * returned. The event is left to a function that the step gives back to create_order.
 */
#include <optional>
#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "api/delivery/orders/replies.hpp"
#include "api/delivery/orders/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "delivery/customers.hpp"
#include "delivery/status_history.hpp"
#include "delivery/ticket.hpp"
#include "orders/create.hpp"
#include "orders/requests.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

constexpr const char* kZoneFee = "SELECT fee FROM delivery_zones WHERE id = ?";
// Fourteen values are bound, in column order; the rest are fixed, since a new ticket has no driver
// and is not settled. The status literal must stay the same as kTicketWaiting, which the first
// history row records.
constexpr const char* kInsertTicket =
    "INSERT INTO delivery_orders (id, order_id, customer_name, customer_phone, address, district, landmark, "
    "delivery_zone_id, delivery_fee, driver_id, delivery_status, payment_method, amount_to_collect, notes, settled, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 'en_attente_livreur', ?, ?, ?, 0, ?, ?)";

constexpr const char* kDefaultChannel = "telephone";

struct CreateDeliveryOrderDto {
  std::string customer_name;
  std::string customer_phone;
  std::string address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> delivery_zone_id;
  std::optional<double> delivery_fee;
  std::optional<std::string> payment_method;
  std::optional<std::string> notes;
  // A body without items decodes to an empty list, which goes to create_order as it is.
  std::vector<orders::NewOrderItemDto> items;
  std::string order_channel = kDefaultChannel;

  static constexpr auto record =
      http::record("CreateDeliveryOrderDto",
                   http::member("customer_name", &CreateDeliveryOrderDto::customer_name).at_most(kMaxShortText),
                   http::member("customer_phone", &CreateDeliveryOrderDto::customer_phone).at_most(kMaxShortText),
                   http::member("address", &CreateDeliveryOrderDto::address).at_most(kMaxLongText),
                   http::member("district", &CreateDeliveryOrderDto::district).at_most(kMaxShortText),
                   http::member("landmark", &CreateDeliveryOrderDto::landmark).at_most(kMaxLongText),
                   http::member("delivery_zone_id", &CreateDeliveryOrderDto::delivery_zone_id).at_most(kMaxIdText),
                   http::member("delivery_fee", &CreateDeliveryOrderDto::delivery_fee),
                   http::member("payment_method", &CreateDeliveryOrderDto::payment_method).at_most(kMaxShortText),
                   http::member("notes", &CreateDeliveryOrderDto::notes).at_most(kMaxLongText),
                   http::member("items", &CreateDeliveryOrderDto::items).or_default(),
                   http::member("order_channel", &CreateDeliveryOrderDto::order_channel)
                       .at_most(kMaxShortText)
                       .or_default(kDefaultChannel));
};

// The request's texts trimmed where the ticket stores them so, each within its limit.
void trim_and_check(CreateDeliveryOrderDto& dto) {
  // Only these three are trimmed; district, landmark, payment method and notes are stored as sent.
  dto.customer_name = trim_white_space(dto.customer_name);
  dto.customer_phone = trim_white_space(dto.customer_phone);
  dto.address = trim_white_space(dto.address);
  // Tested after the trimming, so a phone made of blanks is refused like a missing one. An empty
  // name passes.
  if (dto.customer_phone.empty() || dto.address.empty()) throw ApiError::bad_request("telephone et adresse requis");
  // Called for its check alone: the fee is stored as given, and a refusal comes before anything is
  // written.
  if (dto.delivery_fee) bounds::checked_amount(*dto.delivery_fee);
}

// The fee given, else the zone's (an inactive zone's too), else 0, a negative one included: a
// zone may be stored with one, and its deliveries are taken. A zone's fee is bounded as a given
// one is, so that the amount to collect cannot overflow.
double delivery_fee(db::Database& db, const CreateDeliveryOrderDto& dto) {
  // A given 0 counts as a fee and wins over the zone's.
  if (dto.delivery_fee) return *dto.delivery_fee;
  if (!dto.delivery_zone_id) return 0;
  // An id that matches no zone gives 0 here; refusing it is left to the ticket's insert.
  const auto fee = db::query_optional(db, kZoneFee, db::column<double>("fee"), *dto.delivery_zone_id);
  return bounds::checked_amount(fee.value_or(0));
}

// The source and type are set here, not taken from the body; the delivery report selects on the
// type "delivery". The notes go on the order as well as on the ticket.
orders::CreateOrderDto order_request(const CreateDeliveryOrderDto& dto) {
  orders::CreateOrderDto request;
  request.source = "caisse";
  request.order_type = "delivery";
  request.order_channel = dto.order_channel;
  request.items = dto.items;
  request.notes_client = dto.notes;
  return request;
}

// The ticket, the customer's card, the first history row and the activity row commit with the
// order: a refused ticket stores no order, and a retry of a failed request makes no second one.
http::Response create_delivery_order(const AppState& state, http::Request&, CreateDeliveryOrderDto dto,
                                     const auth::Claims& caller) {
  trim_and_check(dto);
  // Filled by the step below and read after create_order returns, so the step must have run by
  // then.
  std::optional<delivery::DeliveryOrder> ticket;
  const auto with_ticket = [&](db::Write& w, const orders::NewOrder& order) -> orders::StepAnnouncement {
    auto& db = w.db();
    const double fee = delivery_fee(db, dto);
    const auto id = new_id();
    // One instant for the ticket, the customer's card and the history row, so that their times
    // agree.
    const auto now = now_rfc3339(*state.clock);
    try {
      // The amount to collect is the order's total plus the fee: a total of 5000 and a zone fee of
      // 500 store 5500.
      db::exec(db, kInsertTicket, id, order.id, dto.customer_name, dto.customer_phone, dto.address, dto.district,
               dto.landmark, dto.delivery_zone_id, fee, dto.payment_method, order.total + fee, dto.notes, now, now);
    } catch (const db::DbError& e) {
      // A zone deleted meanwhile: refused as it is, where a database failure would be tried again.
      if (e.is_constraint_violation()) throw from_db_error(e);
      throw;
    }
    delivery::save_customer_card(db,
                                 {.name = dto.customer_name,
                                  .phone = dto.customer_phone,
                                  .address = dto.address,
                                  .district = dto.district,
                                  .landmark = dto.landmark},
                                 now);
    // The empty from_status marks the start of the ticket's history, as no status came before.
    delivery::record_delivery_status(db,
                                     {.delivery_order_id = id,
                                      .from_status = "",
                                      .to_status = delivery::kTicketWaiting,
                                      .changed_by_user_id = caller.sub},
                                     now);
    activity::log_activity(
        w, *state.clock,
        {.user_id = caller.sub, .action = "delivery.order_created", .module = "delivery", .detail = dto.customer_name});
    ticket = delivery::load_delivery_order(db, order.id);
    // Both ids are copied into the function because it outlives this step, whose locals and order
    // reference it could not use later.
    return [order_id = order.id, ticket_id = ticket->id](events::Announcer& announce) {
      announce.publish(
          events::Event::make("delivery.order.created", {{"order_id", order_id}, {"delivery_order_id", ticket_id}}));
    };
  };
  const auto order = orders::create_order(engine_env(state), order_request(dto), caller.sub, with_ticket);
  return delivery_detail_reply(order, *ticket);
}

}  // namespace

void register_delivery_creation_routes(Routes& routes) {
  routes.post("/api/delivery/orders",
              with_body<CreateDeliveryOrderDto>(require_delivery_manager, create_delivery_order));
}

}  // namespace zel::api
