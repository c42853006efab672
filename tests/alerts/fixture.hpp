#pragma once
// A test server whose clock only moves when the test says so, with one scan pass on demand and
// the alerts it leaves open.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "alerts/scan.hpp"
#include "state/engine_env.hpp"
#include "support/floor_fixture.hpp"

namespace zel::test {

class AlertScanTest : public FloorTest {
 public:
  void scan() { alerts::scan_alerts(engine_env(state())); }

  // "type | title | level | message" of every alert not resolved, sorted.
  std::vector<std::string> open_alerts() {
    return sql_column(state(),
                      "SELECT alert_type || ' | ' || title || ' | ' || level || ' | ' || message FROM smart_alerts "
                      "WHERE status <> 'resolue' ORDER BY 1");
  }
  std::vector<std::string> open_titles() {
    return sql_column(state(), "SELECT title FROM smart_alerts WHERE status <> 'resolue' ORDER BY 1");
  }

  void add_stock(const std::string& name, double quantity, double threshold) {
    run_sql(state(), fmt::format("INSERT INTO stock_items (id, name, quantity, min_threshold, created_at) "
                                 "VALUES ('{}', '{}', {}, {}, 'x')",
                                 fmt::format("item-{}", ++rows_), name, quantity, threshold));
  }

  void clear() {
    for (const char* table : {"smart_alerts", "stock_items", "loss_records", "delivery_orders", "reservations",
                              "order_status_history", "orders", "app_settings"}) {
      run_sql(state(), fmt::format("DELETE FROM {}", table));
    }
    state().settings->invalidate();
  }

  std::string order_number(const std::string& id) {
    return sql_text("SELECT order_number FROM orders WHERE id = ?", id);
  }

 protected:
  int rows_ = 0;
};

}  // namespace zel::test
