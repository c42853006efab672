#pragma once
// A delivery ticket (delivery_orders) as every delivery module reads it: its row, its status
// words and its reading by ORDER id. Rows decode by column name and strictly (a db::DbError
// otherwise).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::delivery {

// The ticket's delivery statuses: waiting for a driver, assigned, out, then closed as delivered,
// failed or cancelled.
inline constexpr const char* kTicketWaiting = "en_attente_livreur";
inline constexpr const char* kTicketAssigned = "assignee";
inline constexpr const char* kTicketOut = "sortie";
inline constexpr const char* kTicketDelivered = "livree";
inline constexpr const char* kTicketFailed = "echec";
inline constexpr const char* kTicketCancelled = "annulee";

// The closed statuses as an SQL list, for composing constant statements; the partial index of
// the tickets on the road is written with the same list.
#define ZEL_DELIVERY_CLOSED_STATUSES "('livree', 'echec', 'annulee')"
// The others: the ticket still moves.
#define ZEL_DELIVERY_OPEN_STATUSES "('en_attente_livreur', 'assignee', 'sortie')"
// A driver has it: assigned or out.
#define ZEL_DELIVERY_WITH_DRIVER_STATUSES "('assignee', 'sortie')"

// Delivered, failed or cancelled: the ticket moves no more.
bool is_closed_ticket(std::string_view status);

// A row of delivery_orders.
struct DeliveryOrder {
  std::string id;
  std::string order_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> delivery_zone_id;
  double delivery_fee = 0;
  std::optional<std::string> driver_id;
  std::string delivery_status;
  std::optional<std::string> estimated_delivery_time;
  std::optional<std::string> payment_method;
  std::optional<double> amount_to_collect;
  std::optional<std::string> notes;
  std::optional<std::string> failure_reason;
  std::int64_t settled = 0;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields = db::fields(
      db::field("id", &DeliveryOrder::id), db::field("order_id", &DeliveryOrder::order_id),
      db::field("customer_name", &DeliveryOrder::customer_name),
      db::field("customer_phone", &DeliveryOrder::customer_phone), db::field("address", &DeliveryOrder::address),
      db::field("district", &DeliveryOrder::district), db::field("landmark", &DeliveryOrder::landmark),
      db::field("delivery_zone_id", &DeliveryOrder::delivery_zone_id),
      db::field("delivery_fee", &DeliveryOrder::delivery_fee), db::field("driver_id", &DeliveryOrder::driver_id),
      db::field("delivery_status", &DeliveryOrder::delivery_status),
      db::field("estimated_delivery_time", &DeliveryOrder::estimated_delivery_time),
      db::field("payment_method", &DeliveryOrder::payment_method),
      db::field("amount_to_collect", &DeliveryOrder::amount_to_collect), db::field("notes", &DeliveryOrder::notes),
      db::field("failure_reason", &DeliveryOrder::failure_reason), db::field("settled", &DeliveryOrder::settled),
      db::field("created_at", &DeliveryOrder::created_at), db::field("updated_at", &DeliveryOrder::updated_at));

  static DeliveryOrder from_row(const db::Row& row) { return db::from_row<DeliveryOrder>(row); }
};

// The ticket of that order; 404 "livraison introuvable" when it has none (a ticket's own id
// names none). Throws db::DbError.
DeliveryOrder load_delivery_order(db::Database& db, const std::string& order_id);

}  // namespace zel::delivery
