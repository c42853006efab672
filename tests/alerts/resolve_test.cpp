/*
 * Checks that resolve_alert closes the open alerts that share a type and a title, stamps them with
 * the clock's time and emits a single event for them, or none when nothing is open.
 */
#include <gtest/gtest.h>

#include "alerts/fixture.hpp"

namespace zel {
namespace {

class AlertEngine : public test::AlertScanTest {};

// Twins only come from a race; both close, and their situation is announced once.
TEST_F(AlertEngine, ResolvingClosesEveryOpenTwinAndAnnouncesOnce) {
  for (const char* row : {"('a', 'non_lue', NULL)", "('b', 'lue', NULL)", "('c', 'resolue', '2026-06-01T00:00:00Z')"}) {
    // SQLite names the columns of a VALUES list column1, column2 and so on, so each literal
    // supplies just id, status and resolved_at.
    test::run_sql(state(), std::string("INSERT INTO smart_alerts (id, alert_type, level, title, message, module, "
                                       "status, created_at, resolved_at) SELECT 'x-' || column1, 'stock_bas', "
                                       "'attention', 'Stock bas : Riz', 'm', 'stock', column2, '2026-06-15T09:00:00Z', "
                                       "column3 FROM (VALUES ") +
                               row + ")");
  }
  const auto env = engine_env(state());
  alerts::resolve_alert(env, "stock_bas", "Stock bas : Riz");
  // By now nothing open matches, and the title in the call after it was never stored, so neither
  // adds an event.
  alerts::resolve_alert(env, "stock_bas", "Stock bas : Riz");
  alerts::resolve_alert(env, "stock_bas", "Stock bas : Sel");
  // x-c was resolved beforehand and keeps its June 1 time.
  EXPECT_EQ(test::sql_column(state(), "SELECT id || ' ' || status || ' ' || resolved_at FROM smart_alerts ORDER BY id"),
            (std::vector<std::string>{"x-a resolue 2026-06-15T10:00:00+00:00", "x-b resolue 2026-06-15T10:00:00+00:00",
                                      "x-c resolue 2026-06-01T00:00:00Z"}));
  EXPECT_EQ(events.take(),
            (std::vector<nlohmann::json>{{{"event", "alert.resolved"},
                                          {"table_id", nullptr},
                                          {"data", {{"alert_type", "stock_bas"}, {"title", "Stock bas : Riz"}}}}}));
}

}  // namespace
}  // namespace zel
