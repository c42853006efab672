#include "orders/order_checks.hpp"

namespace zel::orders {
namespace {

OrderStatus stored_status(const Order& order) {
  const auto status = parse_status(order.status);
  if (!status) throw OrderError::invalid(unknown_status_message(order.status));
  return *status;
}

}  // namespace

void require_editable(const Order& order) {
  const auto status = stored_status(order);
  if (status != OrderStatus::Draft && status != OrderStatus::Sent) throw OrderError::invalid(kNoLongerEditable);
}

void require_open(const Order& order, std::string_view closed_message) {
  if (!is_open(stored_status(order))) throw OrderError::invalid(std::string(closed_message));
}

}  // namespace zel::orders
