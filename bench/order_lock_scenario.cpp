/*
 * Compares how long an order holds the writers' connection in the server with how long its
 * recorded SQL takes there when replayed. For each order size it records one request, then
 * alternates server and replay turns while CommitTimes collects the write spans of each side. The
 * verdict rests on the ratio of the two medians, not on throughput.
 */
#include "order_lock_scenario.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "commit_times.hpp"
#include "load.hpp"
#include "replayed_sql.hpp"
#include "support/staff.hpp"
#include "write_data.hpp"
#include "write_lines.hpp"

namespace zel::bench {
namespace {

// Orders with more lines than this go round the menu again.
constexpr int kDishes = 74;
constexpr double kMostLockRatio = 1.5;

// Dishes "ol-0" to "ol-73", each with three options and a recipe of two stock items, their
// portions not counted.
void arrange_menu(const AppState& state) {
  // A WITH clause serves a single statement, so this prefix is repeated before each INSERT that
  // needs the numbers 0 to 73.
  const auto dishes =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kDishes - 1) + ") ";
  // The recipes find their dish in the stock item's id: for 'ols-12-1', the text from position 5
  // is '12-1', its part before the dash is '12', and the dish is 'ol-12'. The stock items must
  // therefore be inserted before the recipes.
  test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('ol', 'Plats');" + dishes +
                           "INSERT INTO menu_items (id, category_id, name, price, created_at) SELECT 'ol-' || i, 'ol', "
                           "'Plat ' || i, 12.5, 't0' FROM n;" +
                           dishes +
                           "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, "
                           "sort_order) SELECT 'olo-' || i || '-' || o.k, 'ol-' || i, o.name, 'supplement', 0.5, o.k "
                           "FROM n, (SELECT 0 AS k, 'Sauce' AS name UNION ALL SELECT 1, 'Frites' UNION ALL SELECT 2, "
                           "'Salade') o;" +
                           dishes +
                           "INSERT INTO stock_items (id, name, quantity, created_at) SELECT 'ols-' || i || '-' || k, "
                           "'Ingredient', 1000000, 't0' FROM n, (SELECT 0 AS k UNION ALL SELECT 1);" +
                           "INSERT INTO recipe_items (id, menu_item_id, stock_item_id, quantity_per_unit) SELECT "
                           "'olr-' || id, 'ol-' || substr(id, 5, instr(substr(id, 5), '-') - 1), id, 0.25 FROM "
                           "stock_items WHERE id LIKE 'ols-%'");
}

// Line n = 74 is dish "ol-0" again, with quantity 1 + 74 % 3 = 3, so a 500-line order repeats
// dishes while one of 10 lines does not.
std::string order_of(int lines) {
  auto items = nlohmann::json::array();
  for (int n = 0; n < lines; ++n) {
    items.push_back({{"menu_item_id", "ol-" + std::to_string(n % kDishes)},
                     {"quantity", 1 + n % 3},
                     {"options", {{{"name", "Sauce"}, {"price_delta", 0}}}},
                     {"notes", "sans sel"}});
  }
  return nlohmann::json{{"source", "serveur"}, {"items", items}}.dump();
}

}  // namespace

void order_lock_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  const auto& state = server.state();
  auto& pool = *state.pool;
  arrange_menu(state);
  auto headers = server.admin();
  headers.emplace_back("content-type", "application/json");
  for (const int lines : {1, 10, 100, 500}) {
    const auto body = order_of(lines);
    // Recorded anew for each size, since the statements depend on the body. This places a real
    // order, before any turn is timed.
    SqlReplay replay(pool, one_request(server.port(), "POST", "/api/orders", body, headers), last_order_number,
                     SqlReplay::Kept::Write);
    // Declared outside the turns so that the spans of all rounds add up to one set per side.
    std::vector<double> server_held;
    std::vector<double> replay_held;
    const auto request = http_request("POST", "/api/orders", headers, body);
    const auto replay_turn = replay_turns(replay, state);
    const auto [real, replayed] = in_turns(
        [&](std::chrono::milliseconds share) {
          // Lives for this turn only, so the replay's writes are not collected among the server's.
          // A single connection keeps orders from queueing behind each other.
          const CommitTimes timed(pool, server_held, CommitTimes::Span::Write);
          return run_load(
              {.port = server.port(), .request = request, .connections = 1, .duration = share, .threads = 1});
        },
        [&](std::chrono::milliseconds share) {
          const CommitTimes timed(pool, replay_held, CommitTimes::Span::Write);
          return replay_turn(share);
        },
        duration);
    auto server_figures = span_figures(std::move(server_held));
    auto replay_figures = span_figures(std::move(replay_held));
    // The medians keep a few slow commits from deciding the result. A server median of 300 us
    // against 200 us replayed gives 1.5, which still meets the target.
    const double ratio = server_figures["p50_us"].get<double>() / replay_figures["p50_us"].get<double>();
    // The verdict uses the unrounded ratio: 1.504 is shown as 1.5 and yet is not met. The target's
    // text is cut to three characters, from "1.500000" to "1.5".
    print({{"scenario", "order_lock_" + std::to_string(lines) + "_lines"},
           {"under_write_lock", server_figures},
           {"replayed_write", replay_figures},
           {"ratio_p50", std::round(ratio * 100) / 100},
           {"orders", figures(real)},
           {"replays", figures(replayed)},
           {"write_statements", replay.statements()},
           {"note",
            "from BEGIN IMMEDIATE to the end of COMMIT on the writers' connection, one connection: the server's "
            "order beside the SQL its write ran there, replayed on one thread; over distinct dishes of a menu "
            "of " +
                std::to_string(kDishes) + ", each line with an option"},
           {"target", "ratio_p50 <= " + std::to_string(kMostLockRatio).substr(0, 3)},
           {"met", real.errors == 0 && ratio <= kMostLockRatio}});
  }
}

}  // namespace zel::bench
