#pragma once
// Order numbers: "CMD-" and a counter padded to at least six digits, the counter kept in the
// 'order_seq' row of app_settings.

#include <string>

#include "common/clock.hpp"
#include "db/database.hpp"

namespace zel::orders {

// On the caller's transaction: the next number, stored at once, so that a rollback gives it
// back. A counter that is missing, is not a signed 64-bit decimal (sign, digits, nothing
// else), is negative or the 64-bit maximum, or whose successor is already an order's number,
// gives way to the highest stored "CMD-<digits>" number plus 1. Throws db::DbError.
std::string next_order_number(db::Database& db, const Clock& clock);

}  // namespace zel::orders
