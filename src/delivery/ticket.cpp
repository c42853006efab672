#include "delivery/ticket.hpp"

#include "common/api_error.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kDeliveryTicketByOrder = "SELECT * FROM delivery_orders WHERE order_id = ?";

}  // namespace

bool is_closed_ticket(std::string_view status) {
  return status == kTicketDelivered || status == kTicketFailed || status == kTicketCancelled;
}

DeliveryOrder DeliveryOrder::from_row(const db::Row& row) {
  return {.id = row.get<std::string>("id"),
          .order_id = row.get<std::string>("order_id"),
          .customer_name = row.get<std::optional<std::string>>("customer_name"),
          .customer_phone = row.get<std::optional<std::string>>("customer_phone"),
          .address = row.get<std::optional<std::string>>("address"),
          .district = row.get<std::optional<std::string>>("district"),
          .landmark = row.get<std::optional<std::string>>("landmark"),
          .delivery_zone_id = row.get<std::optional<std::string>>("delivery_zone_id"),
          .delivery_fee = row.get<double>("delivery_fee"),
          .driver_id = row.get<std::optional<std::string>>("driver_id"),
          .delivery_status = row.get<std::string>("delivery_status"),
          .estimated_delivery_time = row.get<std::optional<std::string>>("estimated_delivery_time"),
          .payment_method = row.get<std::optional<std::string>>("payment_method"),
          .amount_to_collect = row.get<std::optional<double>>("amount_to_collect"),
          .notes = row.get<std::optional<std::string>>("notes"),
          .failure_reason = row.get<std::optional<std::string>>("failure_reason"),
          .settled = row.get<std::int64_t>("settled"),
          .created_at = row.get<std::string>("created_at"),
          .updated_at = row.get<std::string>("updated_at")};
}

void DeliveryOrder::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("order_id", order_id)
      .field("customer_name", customer_name)
      .field("customer_phone", customer_phone)
      .field("address", address)
      .field("district", district)
      .field("landmark", landmark)
      .field("delivery_zone_id", delivery_zone_id)
      .field("delivery_fee", delivery_fee)
      .field("driver_id", driver_id)
      .field("delivery_status", delivery_status)
      .field("estimated_delivery_time", estimated_delivery_time)
      .field("payment_method", payment_method)
      .field("amount_to_collect", amount_to_collect)
      .field("notes", notes)
      .field("failure_reason", failure_reason)
      .field("settled", settled)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

DeliveryOrder load_delivery_order(db::Database& db, const std::string& order_id) {
  auto ticket = db::query_optional(db, kDeliveryTicketByOrder, DeliveryOrder::from_row, order_id);
  if (!ticket) throw ApiError::not_found("livraison");
  return std::move(*ticket);
}

}  // namespace zel::delivery
