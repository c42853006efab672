#pragma once
// The delivery customer file (delivery_customers), keyed by phone. Delivery creation keeps it
// up to date here; the customer routes read, fill and annotate it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::delivery {

// What an order tells of its customer.
struct CustomerCard {
  std::string name;
  std::string phone;  // trimmed: the look-up key
  std::string address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
};

// Inserts the card, or refreshes the name, address, district and landmark of the one stored
// under that phone (an absent district or landmark clears it); its notes, flag and creation
// time are kept. One statement, so two orders for one new phone share one card. Throws
// db::DbError.
void save_customer_card(db::Database& db, const CustomerCard& card, const std::string& now);

// What the staff type on a card; an absent field keeps the stored value.
struct CustomerFields {
  std::string phone;  // trimmed
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> notes;
};

// A row of delivery_customers.
struct Customer {
  std::string id;
  std::optional<std::string> name;
  std::string phone;
  std::optional<std::string> address;
  std::optional<std::string> district;
  std::optional<std::string> landmark;
  std::optional<std::string> notes;
  std::int64_t flagged = 0;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields =
      db::fields(db::field("id", &Customer::id), db::field("name", &Customer::name),
                 db::field("phone", &Customer::phone), db::field("address", &Customer::address),
                 db::field("district", &Customer::district), db::field("landmark", &Customer::landmark),
                 db::field("notes", &Customer::notes), db::field("flagged", &Customer::flagged),
                 db::field("created_at", &Customer::created_at), db::field("updated_at", &Customer::updated_at));

  static Customer from_row(const db::Row& row) { return db::from_row<Customer>(row); }
};

// Inserts the card unflagged, or writes the given fields on the one stored under that phone;
// one statement, so two upserts of one new phone share one card. Throws db::DbError.
Customer upsert_customer(db::Database& db, const CustomerFields& fields, const std::string& now);

std::optional<Customer> find_customer(db::Database& db, const std::string& id);
// The most recently written first, at most `limit`.
std::vector<Customer> list_customers(db::Database& db, std::int64_t limit);
// Cards whose phone or name is LIKE "%q%", "%" and "_" acting as wildcards.
std::vector<Customer> search_customers(db::Database& db, const std::string& q, std::int64_t limit);
void touch_customer(db::Database& db, const std::string& id, const std::string& now);

// One order of a customer's history: the order's own figures and status.
struct CustomerOrder {
  std::string order_id;
  std::string order_number;
  double total = 0;
  std::string order_type;
  std::string status;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("order_id", &CustomerOrder::order_id), db::field("order_number", &CustomerOrder::order_number),
      db::field("total", &CustomerOrder::total), db::field("order_type", &CustomerOrder::order_type),
      db::field("status", &CustomerOrder::status), db::field("created_at", &CustomerOrder::created_at));

  static CustomerOrder from_row(const db::Row& row) { return db::from_row<CustomerOrder>(row); }
};

// The orders delivered to that phone, newest first, at most `limit`. Throws db::DbError.
std::vector<CustomerOrder> customer_orders(db::Database& db, const std::string& phone, std::int64_t limit);

}  // namespace zel::delivery
