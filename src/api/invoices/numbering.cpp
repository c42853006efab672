/*
 * Makes the definitive invoice number from a prefix, a period and a stored counter.
 * next_invoice_number ties the steps together: it derives the period, reads that period's counter,
 * advances it, writes it back and formats the result. Nothing here locks the counter between the
 * read and the write, so the caller's write transaction must span both.
 */
#include "api/invoices/numbering.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "settings/lookup.hpp"
#include "settings/store.hpp"

namespace zel::api {
namespace {

constexpr const char* kCounterKeyPrefix = "invoice_seq_";

// A sign, then digits only: no blanks, no point, nothing after; none out of range too.
std::optional<std::int64_t> parse_counter(std::string_view text) {
  const bool has_sign = text.starts_with('+') || text.starts_with('-');
  const auto digits = text.substr(has_sign ? 1 : 0);
  // Refuses "", a lone "+", "1.5" and "--5", whose second sign counts as a non-digit.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars reads a minus sign, not a plus sign.
  const auto number = text.starts_with('+') ? digits : text;
  std::int64_t value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

InvoicingSettings invoicing_settings(const std::optional<nlohmann::json>& stored) {
  InvoicingSettings out;
  if (!stored) return out;
  if (const auto& prefix = settings::setting_at(*stored, {"invoicing", "prefix"}); prefix.is_string()) {
    out.prefix = prefix.get<std::string>();
  }
  out.monthly = settings::setting_at(*stored, {"invoicing", "format"}) == "monthly";
  return out;
}

InvoicingSettings load_invoicing_settings(db::Database& db) {
  return invoicing_settings(settings::read_stored_settings(db));
}

std::string invoice_period(std::string_view utc_date, bool monthly) {
  auto period = std::string(utc_date.substr(0, 4));
  // Skips the hyphen at position 4: "2025-07-14" gives "2025" and then "07".
  if (monthly) period += utc_date.substr(5, 2);
  return period;
}

std::int64_t next_counter(const std::optional<std::string>& stored) {
  const auto value = stored ? parse_counter(*stored) : std::nullopt;
  // Adding one to the largest value would overflow, which is undefined for signed integers.
  if (!value || *value == std::numeric_limits<std::int64_t>::max()) return 1;
  return *value + 1;
}

std::string invoice_number(std::string_view prefix, std::string_view period, std::int64_t counter) {
  // Six is a minimum width: 1234567 is printed whole.
  return fmt::format("{}-{}-{:06}", prefix, period, counter);
}

std::string next_invoice_number(db::Database& db, const Clock& clock, const InvoicingSettings& settings,
                                std::string_view utc_date) {
  const auto period = invoice_period(utc_date, settings.monthly);
  // Yearly and monthly periods use different keys, so changing the format moves to another
  // counter.
  const auto key = kCounterKeyPrefix + period;
  const auto counter = next_counter(settings::read_value(db, key));
  settings::write_value(db, clock, key, std::to_string(counter));
  return invoice_number(settings.prefix, period, counter);
}

}  // namespace zel::api
