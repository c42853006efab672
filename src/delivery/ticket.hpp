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

// Who the order goes to and how, as a ticket and a row of the board both carry it.
struct TicketRecipient {
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_phone;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> delivery_zone_id;
  double delivery_fee = 0;
  std::optional<std::string> driver_id;

  using T = TicketRecipient;
  static constexpr auto fields =
      db::fields(db::field("customer_name", &T::customer_name), db::field("customer_phone", &T::customer_phone),
                 db::field("address", &T::address), db::field("district", &T::district),
                 db::field("landmark", &T::landmark), db::field("delivery_zone_id", &T::delivery_zone_id),
                 db::field("delivery_fee", &T::delivery_fee), db::field("driver_id", &T::driver_id));
};

// What the driver collects and what became of the run, in the same two places.
struct TicketCollection {
  std::optional<std::string> payment_method;
  std::optional<double> amount_to_collect;
  std::optional<std::string> notes;
  std::optional<std::string> failure_reason;

  using T = TicketCollection;
  static constexpr auto fields =
      db::fields(db::field("payment_method", &T::payment_method), db::field("amount_to_collect", &T::amount_to_collect),
                 db::field("notes", &T::notes), db::field("failure_reason", &T::failure_reason));
};

// A row of delivery_orders.
struct DeliveryOrder : TicketRecipient, TicketCollection {
  std::string id;
  std::string order_id;
  std::string delivery_status;
  std::optional<std::string> estimated_delivery_time;
  std::int64_t settled = 0;
  std::string created_at;
  std::string updated_at;

  using T = DeliveryOrder;
  static constexpr auto fields =
      db::fields(db::field("id", &T::id), db::field("order_id", &T::order_id), db::base<TicketRecipient>(),
                 db::field("delivery_status", &T::delivery_status),
                 db::field("estimated_delivery_time", &T::estimated_delivery_time), db::base<TicketCollection>(),
                 db::field("settled", &T::settled), db::field("created_at", &T::created_at),
                 db::field("updated_at", &T::updated_at));

  static DeliveryOrder from_row(const db::Row& row) { return db::from_row<DeliveryOrder>(row); }
};

// The ticket of that order; 404 "livraison introuvable" when it has none (a ticket's own id
// names none). Throws db::DbError.
DeliveryOrder load_delivery_order(db::Database& db, const std::string& order_id);

}  // namespace zel::delivery
