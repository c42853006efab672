/*
 * Looks a customer up by id and returns an empty optional when none matches.
 */
#include "api/loyalty/records.hpp"

namespace zel::api::loyalty {

std::optional<LoyaltyCustomer> find_customer(db::Database& db, const std::string& id) {
  return db::query_optional(db, kCustomerById, db::from_row<LoyaltyCustomer>, id);
}

}  // namespace zel::api::loyalty
