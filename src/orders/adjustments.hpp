#pragma once
// The kitchen's marks on an order that leave its status, lines, totals and table alone: extra
// preparation minutes and the priority flag. Each change commits with its activity row
// (module "kitchen") and the order, read on that transaction, announced as "order.updated". Neither
// looks at the order's status.

#include <cstdint>
#include <optional>
#include <string>

#include "events/env.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// Adds `minutes` (zero and negative included) to extra_minutes and renews updated_at.
// Throws OrderError: NotFound, Invalid "nombre de minutes invalide" when the sum would leave
// the signed 64-bit range (nothing written), Db. Call it holding no transaction.
OrderWithItems add_extra_minutes(const events::Env& env, const std::string& order_id, std::int64_t minutes,
                                 const std::optional<std::string>& user_id);

// Sets priority to 1 when it is 0, else to 0, in one statement so that simultaneous toggles
// each count; updated_at stays. Throws OrderError: NotFound, Db. Call it holding no
// transaction.
OrderWithItems toggle_priority(const events::Env& env, const std::string& order_id,
                               const std::optional<std::string>& user_id);

}  // namespace zel::orders
