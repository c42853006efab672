#pragma once
// The delivery customer file (delivery_customers), keyed by phone. Delivery creation keeps it
// up to date here; the customer routes read and annotate it.

#include <optional>
#include <string>

#include "db/transaction.hpp"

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
void save_customer_card(db::Transaction& tx, const CustomerCard& card, const std::string& now);

}  // namespace zel::delivery
