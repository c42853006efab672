#pragma once
// Loyalty accounts, keyed by the guest's trimmed phone, and the movements of their points.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::api::loyalty {

struct LoyaltyCustomer {
  std::string id;
  std::string phone;
  std::optional<std::string> name;
  std::int64_t points = 0;
  std::int64_t visit_count = 0;
  double total_spent = 0;
  std::string created_at;
  std::optional<std::string> internal_notes;

  static LoyaltyCustomer from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

struct LoyaltyTransaction {
  std::string id;
  std::string customer_id;
  std::optional<std::string> order_id;
  std::int64_t points_delta = 0;
  std::optional<std::string> reason;
  std::string created_at;

  static LoyaltyTransaction from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

inline constexpr const char* kCustomerById = "SELECT * FROM loyalty_customers WHERE id = ?";
inline constexpr const char* kCustomerByPhone = "SELECT * FROM loyalty_customers WHERE phone = ?";

std::optional<LoyaltyCustomer> find_customer(db::Database& db, const std::string& id);

}  // namespace zel::api::loyalty
