#pragma once
// Definitive invoice numbers: the prefix, the period (the UTC year, or year and month) and a
// counter per period kept in app_settings under "invoice_seq_" and the period. Invoices and
// credit notes share prefix and counters; only an issue consumes a number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/database.hpp"

namespace zel::api {

struct InvoicingSettings {
  std::string prefix = "FAC";
  bool monthly = false;
};

// From the stored settings document, not merged over the defaults: "invoicing"."prefix" when
// it is a text, "invoicing"."format" exactly "monthly"; the defaults otherwise, and for a
// document that could not be read (none).
InvoicingSettings invoicing_settings(const std::optional<nlohmann::json>& stored);

// The settings row read on the caller's connection. Throws db::DbError: a failed read is
// never taken for the defaults, which would misnumber the invoice for good.
InvoicingSettings load_invoicing_settings(db::Database& db);

// "2025" or "202507" of the UTC date "2025-07-14".
std::string invoice_period(std::string_view utc_date, bool monthly);

// The counter after a stored value: its signed decimal integer plus one ("+7" gives 8); 1
// without a row, and for any other text, which includes a value without a successor.
std::int64_t next_counter(const std::optional<std::string>& stored);

// "FAC-2025-000042": the counter padded to six characters, a minus sign among them.
std::string invoice_number(std::string_view prefix, std::string_view period, std::int64_t counter);

// Advances the period's counter on the caller's write transaction and gives the number.
// Throws db::DbError.
std::string next_invoice_number(db::Database& db, const Clock& clock, const InvoicingSettings& settings,
                                std::string_view utc_date);

}  // namespace zel::api
