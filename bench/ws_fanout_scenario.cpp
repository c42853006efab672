#include "ws_fanout_scenario.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "bare_broadcaster.hpp"
#include "bench_server.hpp"
#include "load.hpp"
#include "support/ws_client.hpp"

namespace zel::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kClients = 500;
constexpr int kRounds = 30;

// An order of four lines as its event carries it.
nlohmann::json order_data() {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) {
    items.push_back({{"id", "item-" + std::to_string(i)},
                     {"name_snapshot", "Yassa poulet"},
                     {"price_snapshot", 4500},
                     {"quantity", 1},
                     {"status", "pending"}});
  }
  return {{"id", "order-1"}, {"order_number", "CMD-0001"}, {"status", "sent"}, {"total", 18000}, {"items", items}};
}

void wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// For each round: publish, then read every client; the round lasts until the last has it.
Samples fan_out(std::vector<test::WsClient>& clients, const std::function<void()>& publish) {
  Samples out;
  std::size_t missed = 0;
  const auto started = SteadyClock::now();
  for (int round = 0; round < kRounds; ++round) {
    const auto t0 = SteadyClock::now();
    publish();
    for (auto& client : clients) {
      if (client.next().kind != test::WsClient::Message::Kind::Text) ++missed;
    }
    out.latencies_us.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
  }
  out.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  out.errors = missed;
  std::sort(out.latencies_us.begin(), out.latencies_us.end());
  return out;
}

std::vector<test::WsClient> connect(std::uint16_t port, const std::string& target) {
  std::vector<test::WsClient> clients;
  clients.reserve(kClients);
  for (std::size_t i = 0; i < kClients; ++i) clients.emplace_back(port, target);
  return clients;
}

}  // namespace

void ws_fanout_scenario() {
  const auto event = ws::WsEvent::make("order.created", order_data());
  const BenchServer server;
  auto real_clients = connect(server.port(), "/ws?token=" + server.admin_token());
  wait_until([&] { return server.state().events->receiver_count() == kClients; });
  const auto real = fan_out(real_clients, [&] { broadcast_event(server.state(), event); });

  BareBroadcaster bare(Runtime::for_this_machine().io);
  auto bare_clients = connect(bare.port(), "/ws");
  wait_until([&] { return bare.sessions() == kClients; });
  const auto text = event.to_text();
  const auto baseline = fan_out(bare_clients, [&] { bare.broadcast(text); });

  const double ratio = real.percentile_us(0.5) / baseline.percentile_us(0.5);
  print({{"scenario", "ws_fanout"},
         {"server",
          {{"last_reached_p50_us", std::round(real.percentile_us(0.5))},
           {"last_reached_p99_us", std::round(real.percentile_us(0.99))},
           {"missed", real.errors}}},
         {"baseline",
          {{"name", "bare Beast broadcaster, same bytes to as many clients"},
           {"figures",
            {{"last_reached_p50_us", std::round(baseline.percentile_us(0.5))},
             {"last_reached_p99_us", std::round(baseline.percentile_us(0.99))},
             {"missed", baseline.errors}}}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"target", "median time to the last client <= 1.5x the bare broadcaster's"},
         {"met", real.errors == 0 && ratio <= 1.5}});
}

}  // namespace zel::bench
