/*
 * Checks the numbering and payment status functions on plain values, without a server or a
 * database. The numbering results chain: the settings give a prefix and a format, the format turns
 * a date into a period, the stored text gives the next count, and prefix, period and count are
 * joined into the number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/invoices/numbering.hpp"
#include "api/invoices/records.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

TEST(InvoiceNumbering, SettingsComeFromTheStoredDocumentWithTheDefaultsAsFallback) {
  struct Case {
    std::string name;
    std::optional<json> stored;
    std::string prefix;
    bool monthly;
  };
  // A value of the wrong type falls back to its default instead of failing, so a prefix of 12
  // gives FAC. Any string is kept as it stands, even empty or with spaces. Only the exact text
  // "monthly" selects months; "Monthly" stays yearly.
  const std::vector<Case> cases = {
      {"unreadable document", std::nullopt, "FAC", false},
      {"no section", json::object(), "FAC", false},
      {"not an object", json::array({1}), "FAC", false},
      {"section not an object", json{{"invoicing", "monthly"}}, "FAC", false},
      {"prefix and monthly", json{{"invoicing", {{"prefix", "ABC"}, {"format", "monthly"}}}}, "ABC", true},
      {"prefix as a number", json{{"invoicing", {{"prefix", 12}}}}, "FAC", false},
      {"empty prefix kept", json{{"invoicing", {{"prefix", ""}}}}, "", false},
      {"prefix untrimmed", json{{"invoicing", {{"prefix", " F "}}}}, " F ", false},
      {"format in another case", json{{"invoicing", {{"format", "Monthly"}}}}, "FAC", false},
      {"yearly", json{{"invoicing", {{"format", "yearly"}}}}, "FAC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = invoicing_settings(c.stored);
    EXPECT_EQ(settings.prefix, c.prefix);
    EXPECT_EQ(settings.monthly, c.monthly);
  }
}

TEST(InvoiceNumbering, ThePeriodIsTheUtcYearOrMonth) {
  struct Case {
    std::string date;
    bool monthly;
    std::string period;
  };
  // The month follows the year without a dash, so 2025-07-14 gives 202507, a different key from
  // the yearly 2025.
  const std::vector<Case> cases = {
      {"2025-07-14", false, "2025"},
      {"2025-07-14", true, "202507"},
      {"2026-01-01", true, "202601"},
      {"2025-12-31", false, "2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(invoice_period(c.date, c.monthly), c.period);
  }
}

TEST(InvoiceNumbering, TheCounterFollowsAStoredWholeNumberAndRestartsOnAnythingElse) {
  struct Case {
    std::optional<std::string> stored;
    std::int64_t next;
  };
  // A sign before the digits is accepted: +7 gives 8 and -5 gives -4. The largest 64-bit value has
  // no successor, so it restarts at 1 instead of overflowing, and the value above it does not fit
  // and restarts too.
  const std::vector<Case> cases = {
      {std::nullopt, 1},
      {"41", 42},
      {"999999", 1000000},
      {"+7", 8},
      {"-5", -4},
      {"007", 8},
      {"9223372036854775806", 9223372036854775807},
      {"9223372036854775807", 1},
      {"9223372036854775808", 1},
      {"abc", 1},
      {"12.5", 1},
      {"", 1},
      {" 7", 1},
      {"7 ", 1},
      {"+", 1},
      {"+-3", 1},
      {"--3", 1},
      {"1e3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    EXPECT_EQ(next_counter(c.stored), c.next);
  }
}

TEST(InvoiceNumbering, TheNumberPadsItsCounterToSixCharacters) {
  struct Case {
    std::string prefix;
    std::string period;
    std::int64_t counter;
    std::string number;
  };
  // Six is a minimum width, so 1000000 keeps its seven digits. The sign counts towards it: -4
  // becomes -00004, which puts two dashes in a row after the period.
  const std::vector<Case> cases = {
      {"FAC", "2025", 42, "FAC-2025-000042"},     {"FAC", "202507", 42, "FAC-202507-000042"},
      {"FAC", "2025", 999999, "FAC-2025-999999"}, {"FAC", "2025", 1000000, "FAC-2025-1000000"},
      {"FAC", "2025", -4, "FAC-2025--00004"},     {"", "2025", 1, "-2025-000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(invoice_number(c.prefix, c.period, c.counter), c.number);
  }
}

TEST(InvoicePaymentStatus, PaidAmountsAgainstTheTotalWithinAHundredth) {
  struct Case {
    double total;
    double paid;
    std::string status;
  };
  // 99.995 is 0.005 short of 100 and counts as paid; 99.98 is 0.02 short and does not. Nothing
  // paid is non_paye even on a total of 0.
  const std::vector<Case> cases = {
      {100, 100, "paye"}, {100, 60, "partiel"}, {100, 99.995, "paye"}, {100, 99.98, "partiel"}, {100, 150, "paye"},
      {0, 0, "non_paye"}, {0, 5, "paye"},       {100, 0, "non_paye"},  {100, -1, "non_paye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.paid));
    EXPECT_EQ(invoice_payment_status(c.total, c.paid), c.status);
  }
}

}  // namespace
}  // namespace zel::api
