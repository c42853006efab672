// Load on the real server over N keep-alive connections: throughput and latency percentiles of
// an endpoint beside the constant health answer measured in the same run as the baseline.
//   zel_bench_http [connections] [requests per connection] [target]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void measure(const zel::test::TestServer& server, const std::string& target, int connections, int per_connection) {
  std::vector<std::vector<double>> latencies(connections);
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      auto client = server.client();
      for (int i = 0; i < per_connection; ++i) {
        const auto t0 = Clock::now();
        client.get(target);
        latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all[static_cast<std::size_t>(p * (all.size() - 1))]; };
  std::printf("%-28s %9.0f req/s   p50 %7.0f us   p99 %7.0f us   max %7.0f us\n", target.c_str(), all.size() / seconds,
              pct(0.5), pct(0.99), all.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::stoi(argv[1]) : 16;
  const int per_connection = argc > 2 ? std::stoi(argv[2]) : 500;
  const std::string target = argc > 3 ? argv[3] : "/api/server/status";
  zel::test::TestServer server;
  std::printf("%d connections x %d requests\n", connections, per_connection);
  measure(server, "/api/health", connections, per_connection);
  measure(server, target, connections, per_connection);
}
