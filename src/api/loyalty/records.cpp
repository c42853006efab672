#include "api/loyalty/records.hpp"

namespace zel::api::loyalty {

LoyaltyCustomer LoyaltyCustomer::from_row(const db::Row& row) {
  return LoyaltyCustomer{.id = row.get<std::string>("id"),
                         .phone = row.get<std::string>("phone"),
                         .name = row.get<std::optional<std::string>>("name"),
                         .points = row.get<std::int64_t>("points"),
                         .visit_count = row.get<std::int64_t>("visit_count"),
                         .total_spent = row.get<double>("total_spent"),
                         .created_at = row.get<std::string>("created_at"),
                         .internal_notes = row.get<std::optional<std::string>>("internal_notes")};
}

void LoyaltyCustomer::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("phone", phone)
      .field("name", name)
      .field("points", points)
      .field("visit_count", visit_count)
      .field("total_spent", total_spent)
      .field("created_at", created_at)
      .field("internal_notes", internal_notes)
      .end_object();
}

LoyaltyTransaction LoyaltyTransaction::from_row(const db::Row& row) {
  return LoyaltyTransaction{.id = row.get<std::string>("id"),
                            .customer_id = row.get<std::string>("customer_id"),
                            .order_id = row.get<std::optional<std::string>>("order_id"),
                            .points_delta = row.get<std::int64_t>("points_delta"),
                            .reason = row.get<std::optional<std::string>>("reason"),
                            .created_at = row.get<std::string>("created_at")};
}

void LoyaltyTransaction::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("customer_id", customer_id)
      .field("order_id", order_id)
      .field("points_delta", points_delta)
      .field("reason", reason)
      .field("created_at", created_at)
      .end_object();
}

std::optional<LoyaltyCustomer> find_customer(db::Database& db, const std::string& id) {
  return db::query_optional(db, kCustomerById, LoyaltyCustomer::from_row, id);
}

}  // namespace zel::api::loyalty
