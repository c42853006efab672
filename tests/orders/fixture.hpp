#pragma once
// The order engine on a migrated database of its own, with a fixed clock and the events it
// announces kept in order. Dishes, recipes, stock and tables are arranged by SQL.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/ids.hpp"
#include "common/work_weight.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/env.hpp"
#include "orders/create.hpp"
#include "orders/line_plan.hpp"
#include "orders/order_error.hpp"
#include "settings/store.hpp"
#include "support/temp_dir.hpp"
#include "support/test_clock.hpp"

namespace zel::orders::fixture {

class OrderEngine : public ::testing::Test {
 protected:
  // Statements, or with `args` one statement with them bound to its parameters in order.
  template <class... Args>
  void sql(const std::string& text, const Args&... args) {
    auto c = pool->acquire();
    if constexpr (sizeof...(args) == 0) {
      c.db().exec(text);
    } else {
      db::exec(c.db(), text.c_str(), args...);
    }
  }
  // The first column of the first row, as text ("NULL" for NULL); `args` bound to the query's
  // parameters in order.
  template <class... Args>
  std::string text(const std::string& query, const Args&... args) {
    auto c = pool->acquire();
    const auto sql_text = "SELECT COALESCE(CAST((" + query + ") AS TEXT), 'NULL') AS v";
    return db::query_one(c.db(), sql_text.c_str(), db::column<std::string>("v"), args...);
  }
  std::int64_t count(const std::string& table) { return std::stoll(text("SELECT COUNT(*) FROM " + table)); }

  std::string dish(double price, std::optional<std::int64_t> portions = std::nullopt,
                   const std::string& status = "disponible", const std::string& name = "Plat") {
    const auto id = new_id();
    auto c = pool->acquire();
    db::exec(c.db(),
             "INSERT INTO menu_items (id, category_id, name, price, quantity_available, status, created_at) "
             "VALUES (?, 'cat', ?, ?, ?, ?, 't0')",
             id, name, price, portions, status);
    return id;
  }
  std::string stock_item(double quantity) {
    const auto id = new_id();
    sql("INSERT INTO stock_items (id, name, quantity, created_at) VALUES (?, 's', ?, 't0')", id, quantity);
    return id;
  }
  void recipe(const std::string& dish_id, const std::string& stock_id, double per_unit) {
    sql("INSERT INTO recipe_items VALUES (?, ?, ?, ?)", new_id(), dish_id, stock_id, per_unit);
  }
  std::string table(const std::string& status = "libre") {
    const auto id = new_id();
    sql("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, status, created_at) VALUES (?, 'zone', ?, ?, ?, "
        "'t0')",
        id, id.substr(0, 4), new_id(), status);
    return id;
  }
  std::string dish_column(const std::string& id, const std::string& column) {
    return text("SELECT " + column + " FROM menu_items WHERE id = ?", id);
  }

  static NewOrderItemDto line(const std::string& dish_id, std::int64_t quantity,
                              std::vector<SelectedOptionDto> options = {}) {
    return {.menu_item_id = dish_id, .quantity = quantity, .options = std::move(options), .notes = std::nullopt};
  }
  static CreateOrderDto request(std::optional<std::string> table_id, std::vector<NewOrderItemDto> items,
                                std::optional<std::string> key = std::nullopt) {
    CreateOrderDto r;
    r.table_id = std::move(table_id);
    r.source = "serveur";
    r.items = std::move(items);
    r.idempotency_key = std::move(key);
    return r;
  }
  OrderWithItems create(const CreateOrderDto& r, const CreationStep& step = {}) {
    return create_order(env, r, std::nullopt, step);
  }
  // The message of the refusal, or "" when the order was created.
  std::string refusal(const CreateOrderDto& r) {
    try {
      create(r);
    } catch (const OrderError& e) {
      return e.message();
    }
    return "";
  }

  // `place()` run while a write that runs `change` (`args` bound to its parameters) holds the
  // write lock, committed once `place` waits for its turn: an order placed so reads the menu
  // before the change and writes after it, as a large one does (a small one reads it in its write).
  template <class Place, class... Args>
  auto beside_change(Place place, const std::string& change, const Args&... args) {
    std::future<std::invoke_result_t<Place&>> placed;
    db::write(*pool, [&](db::Database& db) {
      db::exec(db, change.c_str(), args...);
      placed = std::async(std::launch::async, [&] {
        const WeightScope heavy(Weight::Heavy);
        return place();
      });
      // An order refused before it queues would leave nothing to wait for.
      while (pool->write_lock().waiting() == 0 &&
             placed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::this_thread::yield();
      }
    });
    return placed.get();
  }

  std::vector<events::Event> take_events() {
    std::lock_guard lock(announced.mutex);
    return std::exchange(announced.kept, {});
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : take_events()) names.push_back(e.event);
    return names;
  }

  zel::test::TempDir dir;
  // Watching the menu, as the program's pool does: orders are decided before the write lock.
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path(), std::make_shared<const SystemClock>(),
                                                     std::vector<std::string>(kMenuTables.begin(), kMenuTables.end()));
  zel::test::FixedClock clock{parse_rfc3339("2026-03-01T12:00:00Z").value()};
  // The store borrows the fixture's clock.
  settings::SettingsStore settings_store{pool, std::shared_ptr<const Clock>(std::shared_ptr<void>(), &clock)};
  // What the engine announced, in order; ended guest sessions are not kept.
  struct Announced final : events::Sink {
    std::mutex mutex;
    std::vector<events::Event> kept;

   private:
    void deliver(events::Event event) override {
      std::lock_guard lock(mutex);
      kept.push_back(std::move(event));
    }
    void deliver_end_of_guest_sessions(const std::vector<std::string>&) override {}
  } announced;
  events::Env env{.pool = *pool, .clock = clock, .settings = settings_store, .sink = announced};

  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
    sql("INSERT INTO table_zones (id, name) VALUES ('zone', 'Salle')");
  }
};

}  // namespace zel::orders::fixture
