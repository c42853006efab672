/*
 * Tells closed tickets from moving ones and loads a ticket by its order's id, turning a missing
 * row into a not-found API error.
 */
#include "delivery/ticket.hpp"

#include "common/api_error.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kDeliveryTicketByOrder = "SELECT * FROM delivery_orders WHERE order_id = ?";

}  // namespace

bool is_closed_ticket(std::string_view status) {
  return status == kTicketDelivered || status == kTicketFailed || status == kTicketCancelled;
}

DeliveryOrder load_delivery_order(db::Database& db, const std::string& order_id) {
  auto ticket = db::query_optional(db, kDeliveryTicketByOrder, DeliveryOrder::from_row, order_id);
  if (!ticket) throw ApiError::not_found("livraison");
  // Moves the row out of the local optional instead of copying its strings.
  return std::move(*ticket);
}

}  // namespace zel::delivery
