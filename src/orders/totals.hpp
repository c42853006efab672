#pragma once
// An order's service charge, tax and total from its stored subtotal and discount and the
// settings document as stored (no defaults: a missing key counts as none). Nothing is rounded.

#include <string>

#include <nlohmann/json.hpp>

#include "db/database.hpp"

namespace zel::orders {

struct Totals {
  double service_charge = 0;
  double tax_amount = 0;
  double total = 0;
};

// What an order of this subtotal and discount owes under `stored`, the settings document as
// stored (anything but an object counts as no settings), for a writer that has the amounts in hand.
Totals order_totals(const nlohmann::json& stored, double subtotal, double discount_total);

// On the caller's transaction, after it wrote the subtotal; returns what it wrote. A settings
// row that is missing or unreadable counts as no settings. Throws db::DbError, also when no
// order has the id (nothing is written then).
Totals recompute_order_totals(db::Database& db, const std::string& order_id);

}  // namespace zel::orders
