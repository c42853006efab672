/*
 * Statuses are mapped to their stored texts and back through one table, and the allowed moves
 * between them are decided here without touching the database.
 */
#include "orders/status.hpp"

#include <array>

#include <fmt/format.h>

namespace zel::orders {
namespace {

// Indexed by the enum's value, so a status added or moved in OrderStatus needs its text at the
// same position, and an entry in kAllStatuses for parse_status to find it.
constexpr std::array<std::string_view, 9> kTexts = {
    "draft", "sent", "kitchen_accepted", "preparing", "ready", "served", "bill_requested", "paid", "cancelled"};

}  // namespace

std::string_view status_text(OrderStatus status) { return kTexts[static_cast<std::size_t>(status)]; }

std::optional<OrderStatus> parse_status(std::string_view text) {
  for (const auto status : kAllStatuses) {
    if (status_text(status) == text) return status;
  }
  return std::nullopt;
}

std::string unknown_status_message(std::string_view text) {
  return fmt::format("statut de commande inconnu: {}", text);
}

bool is_open(OrderStatus status) { return status != OrderStatus::Paid && status != OrderStatus::Cancelled; }

bool can_transition(OrderStatus from, OrderStatus to) {
  using S = OrderStatus;
  // Cancelling is settled before the switch: it is open to each status but paid and cancelled, so
  // the cases below list forward moves only.
  if (to == S::Cancelled) return is_open(from);
  switch (from) {
    case S::Draft:
      return to == S::Sent;
    case S::Sent:
      return to == S::KitchenAccepted;
    case S::KitchenAccepted:
      return to == S::Preparing;
    case S::Preparing:
      return to == S::Ready;
    case S::Ready:
      return to == S::Served;
    case S::Served:
      // The bill request may be skipped: a served order can go straight to paid.
      return to == S::BillRequested || to == S::Paid;
    case S::BillRequested:
      return to == S::Paid;
    case S::Paid:
    case S::Cancelled:
      return false;
  }
  return false;
}

}  // namespace zel::orders
