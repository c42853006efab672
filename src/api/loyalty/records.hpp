/*
 * Maps rows of the two loyalty tables to structs and holds the customer lookups that the handlers
 * share. Each struct's field list ties column names to members, so a renamed column has to be
 * changed there as well as in the SQL.
 */
#pragma once
// Loyalty accounts, keyed by the guest's trimmed phone, and the movements of their points.

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api::loyalty {

struct LoyaltyCustomer {
  std::string id;
  std::string phone;
  // Empty when the account was created by a credit that gave no name.
  std::optional<std::string> name;
  // Current balance; a debit applies only when it covers the request, so redemptions do not take
  // it below zero.
  std::int64_t points = 0;
  std::int64_t visit_count = 0;
  double total_spent = 0;
  std::string created_at;
  std::optional<std::string> internal_notes;

  static constexpr auto fields = db::fields(
      db::field("id", &LoyaltyCustomer::id), db::field("phone", &LoyaltyCustomer::phone),
      db::field("name", &LoyaltyCustomer::name), db::field("points", &LoyaltyCustomer::points),
      db::field("visit_count", &LoyaltyCustomer::visit_count), db::field("total_spent", &LoyaltyCustomer::total_spent),
      db::field("created_at", &LoyaltyCustomer::created_at),
      db::field("internal_notes", &LoyaltyCustomer::internal_notes));
};

struct LoyaltyTransaction {
  std::string id;
  std::string customer_id;
  std::optional<std::string> order_id;
  // Signed change: zero or more for a purchase, negative for a redemption.
  std::int64_t points_delta = 0;
  std::optional<std::string> reason;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &LoyaltyTransaction::id), db::field("customer_id", &LoyaltyTransaction::customer_id),
      db::field("order_id", &LoyaltyTransaction::order_id),
      db::field("points_delta", &LoyaltyTransaction::points_delta), db::field("reason", &LoyaltyTransaction::reason),
      db::field("created_at", &LoyaltyTransaction::created_at));
};

inline constexpr const char* kCustomerById = "SELECT * FROM loyalty_customers WHERE id = ?";
// An exact match on the stored text, so callers must trim the phone the same way before both
// insert and lookup.
inline constexpr const char* kCustomerByPhone = "SELECT * FROM loyalty_customers WHERE phone = ?";

std::optional<LoyaltyCustomer> find_customer(db::Database& db, const std::string& id);

}  // namespace zel::api::loyalty
