#pragma once
// The order's statuses and the moves between them; the SQL lists of the statuses that several
// modules read (common/order_status_lists.hpp) come with them.

#include <optional>
#include <string>
#include <string_view>

#include "common/order_status_lists.hpp"

namespace zel::orders {

// Declared in the order of their codes 0 to 8.
enum class OrderStatus { Draft, Sent, KitchenAccepted, Preparing, Ready, Served, BillRequested, Paid, Cancelled };

inline constexpr OrderStatus kAllStatuses[] = {
    OrderStatus::Draft,         OrderStatus::Sent,  OrderStatus::KitchenAccepted,
    OrderStatus::Preparing,     OrderStatus::Ready, OrderStatus::Served,
    OrderStatus::BillRequested, OrderStatus::Paid,  OrderStatus::Cancelled};

// "draft", "sent", "kitchen_accepted", ... as stored, logged and shown in messages.
std::string_view status_text(OrderStatus status);

// The exact text of a status (case matters); none for any other text.
std::optional<OrderStatus> parse_status(std::string_view text);

// "statut de commande inconnu: {}"
std::string unknown_status_message(std::string_view text);

// Neither paid nor cancelled.
bool is_open(OrderStatus status);

// Whether the machine allows the move; a status to itself never is.
bool can_transition(OrderStatus from, OrderStatus to);

}  // namespace zel::orders
