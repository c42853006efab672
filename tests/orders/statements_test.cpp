#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/work_weight.hpp"
#include "db/write.hpp"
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

  // The statements of the last write, from its BEGIN IMMEDIATE to its COMMIT, both included.
  std::size_t in_last_write() {
    std::lock_guard lock(mutex_);
    const auto [begin, end] = last_write();
    return end == texts_.end() ? 0 : static_cast<std::size_t>(end - begin) + 1;
  }
  std::size_t starting_with(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(texts_.begin(), texts_.end(), [&](const std::string& t) { return t.starts_with(prefix); }));
  }
  // Those that name `table` (FROM or JOIN), in all and within the last write.
  std::pair<std::size_t, std::size_t> reading(const std::string& table) {
    std::lock_guard lock(mutex_);
    const auto names = [&](const std::string& t) {
      return t.find("FROM " + table + " ") != std::string::npos || t.find("JOIN " + table + " ") != std::string::npos;
    };
    const auto [begin, end] = last_write();
    return {static_cast<std::size_t>(std::count_if(texts_.begin(), texts_.end(), names)),
            static_cast<std::size_t>(std::count_if(begin, end, names))};
  }

 private:
  std::pair<std::vector<std::string>::iterator, std::vector<std::string>::iterator> last_write() {
    const auto last = std::find(texts_.rbegin(), texts_.rend(), "BEGIN IMMEDIATE");
    const auto begin = last == texts_.rend() ? texts_.end() : std::prev(last.base());
    return {begin, std::find(begin, texts_.end(), "COMMIT")};
  }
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
      EXPECT_LE(log.in_last_write(), c.at_most);
    }
    EXPECT_EQ(count("stock_movements") - movements_before, static_cast<std::int64_t>(c.movements));
  }
  // 0.25 x (1 + 2 + 3) out of each shared item, in one change.
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", a), "98.5");
  EXPECT_EQ(text("SELECT quantity FROM stock_items WHERE id = ?", b), "98.5");
}

// A large order's reads of the menu are made before its write, one for all its dishes of each
// table, and again inside it only when a change of the menu committed in between. A small one
// reads it inside its write alone, where the writers' connection keeps the menu's pages.
TEST_F(OrderStatements, TheMenuIsReadBeforeTheWriteOfALargeOrderUnlessItChangedMeanwhile) {
  struct Case {
    const char* name;
    std::string source;
    Weight weight;
    const char* change;  // committed while the order waits for the lock
    std::size_t reads_before_write;
    std::size_t reads_in_write;
  };
  const std::vector<Case> cases = {
      {"staff", "serveur", Weight::Heavy, nullptr, 1, 0},
      {"a guest", "client_qr", Weight::Heavy, nullptr, 1, 0},
      {"a stock level changed meanwhile", "serveur", Weight::Heavy, "UPDATE stock_items SET quantity = 5", 1, 0},
      {"a dish changed meanwhile", "serveur", Weight::Heavy, "UPDATE menu_items SET price = 11", 1, 1},
      {"a small order", "serveur", Weight::Light, nullptr, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> dishes = {dish_taking({stock_item(100)}), dish_taking({stock_item(100)})};
    for (const auto& d : dishes) {
      for (const auto* name : {"Sauce", "Frites"}) {
        sql("INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta) VALUES (?, ?, ?, "
            "'supplement', 1)",
            new_id(), d, name);
      }
    }
    std::vector<NewOrderItemDto> lines;
    for (std::size_t n = 0; n < 6; ++n) lines.push_back(line(dishes[n % 2], 1, {{"Sauce", 0}, {"Frites", 0}}));
    auto r = request(std::nullopt, lines);
    r.source = c.source;
    StatementLog log(*pool);
    const auto place = [&] {
      const WeightScope weight(c.weight);
      return create(r);
    };
    const auto created = c.change ? beside_change(place, c.change) : place();
    EXPECT_EQ(created.items.size(), lines.size());
    for (const auto* table : {"menu_items", "daily_menu", "menu_item_options", "recipe_items"}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(log.reading(table), std::make_pair(c.reads_before_write + c.reads_in_write, c.reads_in_write));
    }
  }
}

// Only a busy or locked database is worth another try: a constraint's refusal would come again.
TEST_F(OrderStatements, AConstraintRefusalIsTriedOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> table_id;
    std::string order_channel;
  };
  const std::vector<Case> cases = {
      {"an unknown table", "no-such-table", "sur_place"},
      {"a channel the column refuses", std::nullopt, "sms"},
  };
  const auto d = dish(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request(c.table_id, {line(d, 1)});
    r.order_channel = c.order_channel;
    StatementLog log(*pool);
    EXPECT_THROW(create(r), OrderError);
    EXPECT_EQ(log.starting_with("BEGIN IMMEDIATE"), 1u);
  }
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

    db::write(*pool, [&](db::Write& w) {
      set_subtotal_from_lines(w.db(), created.order.id, "t1");
      const auto recomputed = load_order(w.db(), created.order.id);
      EXPECT_EQ(created.order.subtotal, recomputed.subtotal);
      EXPECT_EQ(created.order.total, recomputed.total);
      w.roll_back();
    });
  }
}

}  // namespace
}  // namespace zel::orders
