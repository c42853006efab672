#include "write_beside_orders_scenario.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "commit_times.hpp"
#include "common/bounds.hpp"
#include "common/text_bounds.hpp"
#include "load.hpp"
#include "write_data.hpp"

namespace zel::bench {
namespace {

constexpr int kOrderConnections = 4;
// The write's share of the load generator is the same alone and beside the orders.
constexpr std::size_t kWriteCore = 0;
constexpr std::size_t kOrdersCore = 1;

constexpr double kMostP99Ratio = 5;
// The longest notes the API takes on a line.
constexpr std::size_t kLongestNotes = kMaxOrderNoteText;

// The orders alone, timed under the write lock, for this part of the scenario's duration.
constexpr int kHeldShare = 5;

// Every line of a dish whose portions are not counted, so that every order goes through.
std::string largest_order() {
  auto items = nlohmann::json::array();
  for (std::size_t line = 0; line < bounds::kMaxOrderLines; ++line) {
    items.push_back({{"menu_item_id", "wo-d"}, {"quantity", 1}, {"notes", std::string(kLongestNotes, 'n')}});
  }
  return nlohmann::json{{"source", "serveur"}, {"items", items}}.dump();
}

}  // namespace

void write_beside_orders_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  arrange_dish(server.state(), "wo-d");
  auto headers = server.admin();
  headers.emplace_back("content-type", "application/json");
  const auto step = http_request("POST", "/api/setup/step", headers, R"({"step":2})");
  const auto body = largest_order();
  const auto order = http_request("POST", "/api/orders", headers, body);
  const auto order_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(),
                     .request = order,
                     .connections = kOrderConnections,
                     .duration = share,
                     .threads = 1,
                     .generator_core = kOrdersCore});
  };
  const auto write_load = [&](std::chrono::milliseconds share) {
    return run_load({.port = server.port(),
                     .request = step,
                     .connections = 1,
                     .duration = share,
                     .threads = 1,
                     .generator_core = kWriteCore});
  };
  Samples orders;
  const auto [beside, alone] = in_turns(
      [&](std::chrono::milliseconds share) {
        auto ordering = std::async(std::launch::async, [&] { return order_load(share); });
        auto measured = write_load(share);
        orders.add(ordering.get());
        return measured;
      },
      write_load, duration);
  std::sort(orders.latencies_us.begin(), orders.latencies_us.end());
  // What the one-row write may wait for at worst: an order's own time under the lock.
  std::vector<double> held;
  {
    const CommitTimes timed(*server.state().pool, held, CommitTimes::Span::Write);
    order_load(duration / kHeldShare);
  }

  auto line =
      side_by_side("write_beside_orders", beside, "POST /api/setup/step alone, same server and connection", alone);
  const double p99_ratio = beside.percentile_us(0.99) / alone.percentile_us(0.99);
  line["p99_ratio"] = std::round(p99_ratio * 100) / 100;
  line["orders"] = {{"connections", kOrderConnections},   {"lines", bounds::kMaxOrderLines},
                    {"notes_code_points", kLongestNotes}, {"body_bytes", body.size()},
                    {"figures", figures(orders)},         {"under_write_lock", span_figures(std::move(held))}};
  line["note"] =
      "the one-row write at 1 connection while 4 send orders of the most lines with the longest notes, beside it "
      "alone; under_write_lock: an order's own time from its BEGIN IMMEDIATE to the end of its COMMIT, the 4 "
      "connections of orders alone";
  line["target"] = "p99_ratio <= 5";
  line["met"] = beside.errors == 0 && orders.errors == 0 && p99_ratio <= kMostP99Ratio;
  print(line);
}

}  // namespace zel::bench
