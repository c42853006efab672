/*
 * Checks how order totals and order numbers are derived from text rows in app_settings, including
 * absent and malformed rows. Each table-driven case rewrites the row it depends on, runs the
 * function inside a db::write transaction, then compares both the returned value and what the
 * database kept. Cases within a test share one database, so the row must be reset before each
 * call. The last test rolls its transactions back to show that a number is consumed only on
 * commit.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/write.hpp"
#include "orders/fixture.hpp"
#include "orders/load.hpp"
#include "orders/numbering.hpp"
#include "orders/totals.hpp"

namespace zel::orders {
namespace {

class StoredAmounts : public fixture::OrderEngine {
 protected:
  // The stored settings text; none removes the row.
  void settings(const std::optional<std::string>& text) {
    // Deleting first keeps one case's settings from leaking into the next, and it is also how the
    // "no settings row" case is arranged.
    sql("DELETE FROM app_settings WHERE key = 'app_settings'");
    if (!text) return;
    auto c = pool->acquire();
    // The text is bound as a parameter, so the quotes inside the JSON need no SQL escaping.
    db::exec(c.db(), "INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 't0')", *text);
  }
  std::string counter() { return text("SELECT value FROM app_settings WHERE key = 'order_seq'"); }
};

TEST_F(StoredAmounts, TotalsFollowTheStoredSettingsOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    double subtotal;
    double discount;
    double service_charge;
    double tax_amount;
    double total;
  };
  // The service charge is a percentage of the subtotal before discount: 10% of 10000 gives 1000,
  // so 10000 - 1000 + 1000 = 10000. Included tax is taken out of that sum, 10000 - 10000 / 1.2,
  // about 1666.67, and leaves the total alone; excluded tax adds 20%, giving 12000. Wrongly typed
  // values count as unset, and only a literal false makes prices exclude tax. A discount beyond
  // the sum, 100 - 500 + 10, stops at 0 instead of -390.
  const std::vector<Case> cases = {
      {"no settings row", std::nullopt, 10000, 1000, 0, 0, 9000},
      {"unreadable row", "{not json", 10000, 1000, 0, 0, 9000},
      {"settings not an object", "[1]", 10000, 0, 0, 0, 10000},
      {"service charge", R"({"pos":{"service_charge_percent":10}})", 10000, 1000, 1000, 0, 10000},
      {"tax included", R"({"pos":{"service_charge_percent":10},"tax":{"enabled":true,"rate_percent":20}})", 10000, 1000,
       1000, 1666.666666666666, 10000},
      {"tax excluded",
       R"({"pos":{"service_charge_percent":10},"tax":{"enabled":true,"rate_percent":20,"prices_include_tax":false}})",
       10000, 1000, 1000, 2000, 12000},
      {"tax rate absent is no tax, not the default 20", R"({"tax":{"enabled":true}})", 100, 0, 0, 0, 100},
      {"tax rate 0", R"({"tax":{"enabled":true,"rate_percent":0}})", 100, 0, 0, 0, 100},
      {"negative tax rate", R"({"tax":{"enabled":true,"rate_percent":-5}})", 100, 0, 0, 0, 100},
      {"enabled as a string", R"({"tax":{"enabled":"true","rate_percent":20}})", 120, 0, 0, 0, 120},
      {"enabled as 1", R"({"tax":{"enabled":1,"rate_percent":20}})", 120, 0, 0, 0, 120},
      {"prices_include_tax other than false", R"({"tax":{"enabled":true,"rate_percent":25,"prices_include_tax":0}})",
       125, 0, 0, 25, 125},
      {"service charge as a string", R"({"pos":{"service_charge_percent":"10"}})", 100, 0, 0, 0, 100},
      {"pos not an object", R"({"pos":10})", 100, 0, 0, 0, 100},
      {"rate as a string", R"({"tax":{"enabled":true,"rate_percent":"20"}})", 100, 0, 0, 0, 100},
      {"negative service charge", R"({"pos":{"service_charge_percent":-10}})", 100, 0, -10, 0, 90},
      {"discount above everything", R"({"pos":{"service_charge_percent":10},"tax":{"enabled":true,"rate_percent":20}})",
       100, 500, 10, 0, 0},
      {"decimal percent", R"({"pos":{"service_charge_percent":2.5}})", 200, 0, 5, 0, 205},
  };
  sql("INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES ('o', 'CMD-1', 'caisse', 't', "
      "'t')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.settings);
    const auto [written, stored] = db::write(*pool, [&](db::Database& db) {
      db::exec(db, "UPDATE orders SET subtotal = ?, discount_total = ? WHERE id = 'o'", c.subtotal, c.discount);
      // Braces evaluate their elements left to right, so the totals are recomputed before the
      // order is loaded; a parenthesised call would not guarantee that order.
      return std::pair{recompute_order_totals(db, "o"), load_order(db, "o")};
    });
    EXPECT_EQ(stored.service_charge, c.service_charge);
    // The comparison is exact, so a tax formula that is equal on paper but rounds differently in
    // its last digit would fail here.
    EXPECT_EQ(stored.tax_amount, c.tax_amount);
    EXPECT_EQ(stored.total, c.total);
    EXPECT_EQ(written.total, c.total);
    EXPECT_EQ(stored.subtotal, c.subtotal);
    EXPECT_EQ(stored.discount_total, c.discount);
  }
}

// A missing order makes the recomputation throw, and the exception passes out through db::write to
// the caller.
TEST_F(StoredAmounts, TotalsOfAMissingOrderAreADatabaseFailure) {
  EXPECT_THROW(db::write(*pool, [&](db::Database& db) { recompute_order_totals(db, "nothing"); }), db::DbError);
}

TEST_F(StoredAmounts, NumbersFollowTheStoredCounter) {
  struct Case {
    std::optional<std::string> stored;
    std::string number;
    std::string kept;
  };
  // A readable counter is raised by one and padded to at least six digits, so 41 gives CMD-000042
  // and 999999 widens to seven digits. A single leading plus is accepted; spaces, decimals,
  // negatives and empty text restart at 1. The largest 64-bit value also restarts, since it has no
  // successor, while the one just below it still counts up.
  const std::vector<Case> cases = {
      {std::nullopt, "CMD-000001", "1"},
      {"41", "CMD-000042", "42"},
      {"abc", "CMD-000001", "1"},
      {"999999", "CMD-1000000", "1000000"},
      {"+5", "CMD-000006", "6"},
      {" 5", "CMD-000001", "1"},
      {"5 ", "CMD-000001", "1"},
      {"", "CMD-000001", "1"},
      {"4.0", "CMD-000001", "1"},
      {"+-5", "CMD-000001", "1"},
      {"-5", "CMD-000001", "1"},
      {"9223372036854775808", "CMD-000001", "1"},
      {"9223372036854775807", "CMD-000001", "1"},
      {"9223372036854775806", "CMD-9223372036854775807", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("no row"));
    sql("DELETE FROM app_settings WHERE key = 'order_seq'");
    if (c.stored) {
      auto conn = pool->acquire();
      db::exec(conn.db(), "INSERT INTO app_settings (key, value, updated_at) VALUES ('order_seq', ?, 't0')", *c.stored);
    }
    EXPECT_EQ(db::write(*pool, [&](db::Database& db) { return next_order_number(db, clock); }), c.number);
    EXPECT_EQ(counter(), c.kept);
    // The row was seeded with 't0' or was absent, so this time shows that the call stamps the row
    // from the clock in both situations.
    EXPECT_EQ(text("SELECT updated_at FROM app_settings WHERE key = 'order_seq'"), "2026-03-01T12:00:00+00:00");
  }
}

TEST_F(StoredAmounts, ARolledBackNumberIsGivenAgain) {
  const auto numbers_rolled_back = [&](int count) {
    return db::write(*pool, [&](db::Write& w) {
      std::vector<std::string> numbers;
      for (int i = 0; i < count; ++i) numbers.push_back(next_order_number(w.db(), clock));
      // The numbers outlive the rollback because they are held in a local vector, while the
      // counter's increments are undone.
      w.roll_back();
      return numbers;
    });
  };
  EXPECT_EQ(numbers_rolled_back(1), (std::vector<std::string>{"CMD-000001"}));
  // The second number sees the first one's uncommitted increment, yet the run starts at 1 again
  // because the earlier transaction left nothing behind.
  EXPECT_EQ(numbers_rolled_back(2), (std::vector<std::string>{"CMD-000001", "CMD-000002"}));
}

}  // namespace
}  // namespace zel::orders
