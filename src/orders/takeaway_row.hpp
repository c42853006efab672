#pragma once
// The customer's row of a takeaway order, written in the order's creation step so that no
// announced takeaway order ever lacks it.

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "db/write.hpp"

namespace zel::orders {

struct TakeawayCustomer {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> pickup_time;
};

// Throws db::DbError.
void insert_takeaway_row(db::Write& write, const Clock& clock, const std::string& order_id,
                         const TakeawayCustomer& customer);

}  // namespace zel::orders
