/*
 * Guards that throw a refusal or return quietly, judging an Order already loaded; the payment
 * check alone queries the database and leaves the refusal to its caller.
 */
#include "orders/order_checks.hpp"

#include "db/statement.hpp"

namespace zel::orders {
namespace {

constexpr const char* kValidPayments = "SELECT COUNT(*) FROM payments WHERE order_id = ? AND status = 'valide'";

// Both guards come through here, so a status text outside the known ones is refused before either
// rule is applied.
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

bool has_valid_payments(db::Database& db, const std::string& order_id) {
  return db::query_scalar<std::int64_t>(db, kValidPayments, order_id) > 0;
}

void require_open(const Order& order, std::string_view closed_message) {
  if (!is_open(stored_status(order))) throw OrderError::invalid(std::string(closed_message));
}

}  // namespace zel::orders
