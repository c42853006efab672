/*
 * Times orders that fail and compares their median with that of a stock movement that fails on the
 * same server. measure builds both requests for one Refusal, runs them in turns and returns the
 * figures as JSON. Two refusals come from the order's own fields; the third needs the disk filled
 * first, so it runs last and its result is printed only once space is free again.
 */
#include "refused_orders_scenario.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_server.hpp"
#include "load.hpp"
#include "support/full_disk.hpp"
#include "support/http_client.hpp"
#include "support/staff.hpp"
#include "write_data.hpp"

namespace zel::bench {
namespace {

// The target text in measure's result spells out the same limit, so the two must change together.
constexpr double kMostRefusalRatio = 2;
// Orders sent on the full disk before one finds no room, at most.
constexpr int kMostOrdersToFill = 10000;

// One case to measure: the order's JSON body and the path of the stock movement it is compared
// with.
struct Refusal {
  const char* name;
  std::string order;
  std::string movement_target;
};

}  // namespace

void refused_orders_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  arrange_dish(server.state(), "ro-d");
  // The full-disk case needs an item that exists, so that its movement gets as far as writing.
  test::run_sql(server.state(),
                "INSERT INTO stock_items (id, name, quantity, created_at) VALUES ('ro-s', 'Farine', 0, 't0')");
  auto headers = server.admin();
  headers.emplace_back("content-type", "application/json");
  // Adds the source and a line for the arranged dish to the given fields, so the orders differ
  // only in what the caller passes. An empty object gives an order the server accepts while there
  // is room.
  const auto order_with = [](nlohmann::json fields) {
    fields["source"] = "serveur";
    fields["items"] = {{{"menu_item_id", "ro-d"}, {"quantity", 1}}};
    return fields.dump();
  };
  const std::string movement = R"({"movement_type":"entree","quantity":1})";
  const auto one_connection = [&](const std::string& request, std::chrono::milliseconds share) {
    return run_load({.port = server.port(), .request = request, .connections = 1, .duration = share, .threads = 1});
  };
  const auto measure = [&](const Refusal& refusal) {
    const auto order = http_request("POST", "/api/orders", headers, refusal.order);
    const auto refused_movement = http_request("POST", refusal.movement_target, headers, movement);
    const auto [orders, movements] =
        in_turns([&](std::chrono::milliseconds share) { return one_connection(order, share); },
                 [&](std::chrono::milliseconds share) { return one_connection(refused_movement, share); }, duration);
    // Medians of 300 and 200 microseconds give 1.5.
    const double ratio = orders.percentile_us(0.5) / movements.percentile_us(0.5);
    // The target is met only if every timed order was an error, so a single accepted order fails
    // it. The limit applies to the unrounded ratio: 2.004 is printed as 2 and still misses.
    return nlohmann::ordered_json{
        {"scenario", std::string("refused_order_") + refusal.name},
        {"server", figures(orders)},
        {"baseline",
         {{"name", "a refused stock movement, same server, one connection"}, {"figures", figures(movements)}}},
        {"p50_ratio", std::round(ratio * 100) / 100},
        {"note", "every answer of both is a refusal (the errors count them); times at the median"},
        {"target", "p50_ratio <= 2"},
        {"met", orders.latencies_us.size() == orders.errors && ratio <= kMostRefusalRatio}};
  };

  print(measure({"check", order_with({{"order_type", "zz"}}), "/api/stock/items/ro-unknown/movements"}));
  print(measure({"unknown_table", order_with({{"table_id", "ro-unknown"}}), "/api/stock/items/ro-unknown/movements"}));

  // The same body first fills the disk and is then the refused order that is measured.
  const auto placed = order_with(nlohmann::json::object());
  test::FullDisk full;
  test::HttpClient client(server.port());
  // Orders may still fit for a while after the limit is set, so they are sent until one is not
  // answered with 200. Measuring earlier would mix accepted orders with refused ones.
  for (int sent = 0; client.request("POST", "/api/orders", placed, headers).status == 200; ++sent) {
    if (sent == kMostOrdersToFill) throw std::runtime_error("the full disk took every order");
  }
  auto on_full_disk = measure({"full_disk", placed, "/api/stock/items/ro-s/movements"});
  // The limit holds for every file this process writes, the output too when it is one.
  full.free_space();
  print(on_full_disk);
}

}  // namespace zel::bench
