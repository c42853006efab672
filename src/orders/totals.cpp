/*
 * Works out an order's service charge, tax and total from the settings document and two amounts.
 * Both entry points go through settings_of and compute, so the same document and amounts give the
 * same figures. order_totals is handed its inputs and writes nothing, while recompute_order_totals
 * reads them from the database and stores the three results on the order.
 */
#include "orders/totals.hpp"

#include <nlohmann/json.hpp>

#include "db/statement.hpp"
#include "settings/lookup.hpp"
#include "settings/store.hpp"

namespace zel::orders {
namespace {

using nlohmann::json;

constexpr const char* kTotalsAmounts = "SELECT subtotal, discount_total FROM orders WHERE id = ?";
constexpr const char* kWrite = "UPDATE orders SET service_charge = ?, tax_amount = ?, total = ? WHERE id = ?";

struct TotalsSettings {
  double service_charge_percent = 0;
  bool tax_enabled = false;
  double tax_rate_percent = 0;
  bool prices_include_tax = true;
};

// A number stored as text, such as "10", counts as 0.
double number_or_zero(const json& value) { return value.is_number() ? value.get<double>() : 0; }

// Comparing with true and false decides what a missing or mistyped value means: tax applies only
// when stored as true, and prices include it unless stored as false.
TotalsSettings settings_of(const json& document) {
  return {.service_charge_percent = number_or_zero(settings::setting_at(document, {"pos", "service_charge_percent"})),
          .tax_enabled = settings::setting_at(document, {"tax", "enabled"}) == true,
          .tax_rate_percent = number_or_zero(settings::setting_at(document, {"tax", "rate_percent"})),
          .prices_include_tax = settings::setting_at(document, {"tax", "prices_include_tax"}) != false};
}

TotalsSettings read_settings(db::Database& db) {
  std::optional<json> stored;
  try {
    stored = settings::read_stored_settings(db);
  } catch (const db::DbError& e) {
    // Counted as no settings, like a missing or unreadable row; the engine's own failure may
    // have ended the write.
    if (e.extended_code() != 0) throw;
  }
  return settings_of(stored.value_or(json::object()));
}

// The service charge is taken on the subtotal before the discount. With 10 percent service,
// subtotal 100 and discount 10, the charge is 10 and the base 100. At 20 percent tax, included
// prices keep the total at 100, of which about 16.67 is tax; otherwise tax is 20 and the total
// 120.
Totals compute(const TotalsSettings& s, double subtotal, double discount_total) {
  Totals out;
  out.service_charge = s.service_charge_percent * subtotal / 100;
  double base = (subtotal - discount_total) + out.service_charge;
  // A discount larger than subtotal plus service gives a total and tax of 0, while the service
  // charge keeps its computed value.
  if (!(base > 0)) base = 0;  // NaN included
  out.total = base;
  if (s.tax_enabled && s.tax_rate_percent > 0) {
    if (s.prices_include_tax) {
      out.tax_amount = base - base / (s.tax_rate_percent / 100 + 1);
    } else {
      out.tax_amount = s.tax_rate_percent * base / 100;
      out.total = base + out.tax_amount;
    }
  }
  return out;
}

}  // namespace

Totals order_totals(const json& stored, double subtotal, double discount_total) {
  return compute(settings_of(stored), subtotal, discount_total);
}

Totals recompute_order_totals(db::Database& db, const std::string& order_id) {
  const auto settings = read_settings(db);
  const auto [subtotal, discount] = db::query_one(
      db, kTotalsAmounts,
      [](const db::Row& row) { return std::pair(row.get<double>("subtotal"), row.get<double>("discount_total")); },
      order_id);
  const auto totals = compute(settings, subtotal, discount);
  db::exec(db, kWrite, totals.service_charge, totals.tax_amount, totals.total, order_id);
  return totals;
}

}  // namespace zel::orders
