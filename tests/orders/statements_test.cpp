#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "db/transaction.hpp"
#include "orders/fixture.hpp"
#include "orders/line_amount.hpp"
#include "orders/load.hpp"
#include "support/every_connection.hpp"

namespace zel::orders {
namespace {

// Every statement the connections of a pool start while it lives, as SQL texts.
class StatementLog {
 public:
  explicit StatementLog(db::Pool& pool) : pool_(pool) { trace(this); }
  ~StatementLog() { trace(nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  // The statements from the first BEGIN to the first COMMIT, both included.
  std::size_t in_first_transaction() {
    std::lock_guard lock(mutex_);
    const auto begin = std::find_if(texts_.begin(), texts_.end(), [](const auto& t) { return t.starts_with("BEGIN"); });
    const auto commit = std::find(begin, texts_.end(), "COMMIT");
    return commit == texts_.end() ? 0 : static_cast<std::size_t>(commit - begin) + 1;
  }
  std::size_t starting_with(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(texts_.begin(), texts_.end(), [&](const std::string& t) { return t.starts_with(prefix); }));
  }

 private:
  static int on_statement(unsigned, void* self, void*, void* sql) {
    auto& log = *static_cast<StatementLog*>(self);
    std::lock_guard lock(log.mutex_);
    log.texts_.emplace_back(static_cast<const char*>(sql));
    return 0;
  }
  void trace(StatementLog* to) {
    test::for_each_connection(pool_, [to](sqlite3* handle) {
      sqlite3_trace_v2(handle, to ? SQLITE_TRACE_STMT : 0, to ? on_statement : nullptr, to);
    });
  }

  db::Pool& pool_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class OrderStatements : public fixture::OrderEngine {
 protected:
  // A dish whose recipe takes each of `items` by a quarter.
  std::string dish_taking(const std::vector<std::string>& items) {
    const auto d = dish(12.5);
    for (const auto& item : items) recipe(d, item, 0.25);
    return d;
  }
};

TEST_F(OrderStatements, LinesMovementsAndLevelsAreWrittenInFewStatements) {
  const auto a = stock_item(100);
  const auto b = stock_item(100);
  const auto shared = dish_taking({a, b});
  create(request(std::nullopt, {line(dish(1), 1)}));  // the counter of order numbers exists from now on
  struct Case {
    const char* name;
    std::vector<NewOrderItemDto> lines;
    std::size_t movements;
    std::size_t level_updates;
    // In the order's transaction, its savepoint and the two reads of the reply included.
    std::size_t at_most;
  };
  const std::vector<Case> cases = {
      {"three dishes of two items each",
       {line(dish_taking({stock_item(100), stock_item(100)}), 1),
        line(dish_taking({stock_item(100), stock_item(100)}), 2),
        line(dish_taking({stock_item(100), stock_item(100)}), 3)},
       6,
       6,
       25},
      {"one dish on three lines, its two items changed once each",
       {line(shared, 1), line(shared, 2), line(shared, 3)},
       6,
       2,
       21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto movements_before = count("stock_movements");
    {
      StatementLog log(*pool);
      create(request(std::nullopt, c.lines));
      EXPECT_EQ(log.starting_with("COMMIT"), 1u);
      EXPECT_EQ(log.starting_with("INSERT INTO order_items"), 1u);
      EXPECT_EQ(log.starting_with("INSERT INTO stock_movements"), 1u);
      EXPECT_EQ(log.starting_with("UPDATE stock_items"), c.level_updates);
      EXPECT_LE(log.in_first_transaction(), c.at_most);
    }
    EXPECT_EQ(count("stock_movements") - movements_before, static_cast<std::int64_t>(c.movements));
  }
  // 0.25 x (1 + 2 + 3) out of each shared item, in one change.
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", a), "98.5");
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", b), "98.5");
}

// The subtotal taken from the amounts in hand is the one the stored lines give, to the last bit.
TEST_F(OrderStatements, TheSubtotalIsTheCompensatedSumOfTheLinesInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<double> prices;
  };
  std::vector<double> many;
  for (int n = 0; n < 40; ++n) many.push_back(n % 2 == 0 ? 0.1 : 1e8 + 0.07);
  const std::vector<Case> cases = {
      {"tenths", {0.1, 0.2, 0.3}},
      {"large then small", {1e9, 0.01, 0.01, 1e9, 0.03}},
      {"more lines than one statement inserts", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NewOrderItemDto> lines;
    for (std::size_t i = 0; i < c.prices.size(); ++i) {
      lines.push_back(line(dish(c.prices[i]), 1 + static_cast<std::int64_t>(i % 3), {{"Sauce", 0.05}}));
    }
    const auto created = create(request(std::nullopt, lines));
    ASSERT_EQ(created.items.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(created.items[i].menu_item_id, lines[i].menu_item_id);

    auto tx = db::Transaction::write(*pool);
    set_subtotal_from_lines(tx.db(), created.order.id, "t1");
    const auto recomputed = load_order(tx.db(), created.order.id);
    EXPECT_EQ(created.order.subtotal, recomputed.subtotal);
    EXPECT_EQ(created.order.total, recomputed.total);
    tx.roll_back();
  }
}

}  // namespace
}  // namespace zel::orders
