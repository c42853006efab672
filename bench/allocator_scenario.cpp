#include "allocator_scenario.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "load.hpp"
#include "process_start.hpp"
#include "support/child_process.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel::bench {
namespace {

constexpr int kWaiting = 8000;
constexpr int kBodies = 300;
constexpr int kBodyRounds = 2;
constexpr std::size_t kBodyBytes = 2'000'000;
constexpr auto kSettle = std::chrono::seconds(10);
// Long enough for the server to read what the last of the connections sent.
constexpr auto kArrival = std::chrono::milliseconds(300);
constexpr double kMaxGrowthKb = 4;
constexpr double kMaxLeftMb = 25;
constexpr double kMinRatio = 0.95;

struct Candidate {
  const char* name;
  std::string program;
  std::vector<std::string> environment;
};

// 127.1.y.z, never 127.0.0.1: the server's cap on connections per address spares the machine
// itself only, so each connection counts as another device.
std::string device_address(int i) { return fmt::format("127.1.{}.{}", 1 + i / 250, 1 + i % 250); }

// A server process on a data folder of its own, which holds an administrator.
class ServerProcess {
 public:
  explicit ServerProcess(const Candidate& candidate) : port_(port_outside_ephemeral_range()) {
    {
      const auto state = build_app_state(dir_.path());
      admin_ = test::bearer(test::token_for(state, test::add_staff(state, {.name = "Admin", .role = "admin"})));
    }
    child_.emplace(test::ChildProcess::Options{.args = test::headless_args(dir_.path(), port_),
                                               .program = candidate.program,
                                               .environment = candidate.environment});
    if (!test::wait_until_answering(port_)) throw std::runtime_error(std::string("no answer from ") + candidate.name);
  }

  std::uint16_t port() const { return port_; }
  const test::HeaderList& admin() const { return admin_; }

  double resident_mb() const {
    std::ifstream status("/proc/" + std::to_string(child_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }

 private:
  test::TempDir dir_;
  std::uint16_t port_;
  test::HeaderList admin_;
  std::optional<test::ChildProcess> child_;
};

double rounded(double value) { return std::round(value * 10) / 10; }

// Opens kWaiting connections, each from an address of its own, and has `start` send its first
// bytes; the resident growth per connection while they all wait, in kilobytes.
template <class Start>
double growth_per_connection_kb(const ServerProcess& server, const std::vector<std::string>& addresses, Start start) {
  std::vector<test::RawConnection> connections;
  connections.reserve(kWaiting);
  const double before = server.resident_mb();
  for (const auto& address : addresses) {
    connections.emplace_back(server.port(), address.c_str());
    start(connections.back());
  }
  std::this_thread::sleep_for(kArrival);
  const double after = server.resident_mb();
  return (after - before) * 1024 / kWaiting;
}

struct BodyCounts {
  int answered = 0;
  int refused = 0;  // 503: past the body budget
};

// kBodies connections from as many addresses, each sending a body of kBodyBytes at once.
BodyCounts send_bodies(const ServerProcess& server, const std::vector<std::string>& addresses) {
  const std::string head = fmt::format(
      "POST /api/setup/step HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
      "{}\r\n\r\n",
      kBodyBytes);
  const std::string body(kBodyBytes, ' ');
  std::vector<unsigned> statuses(kBodies, 0);
  std::vector<std::thread> senders;
  for (int i = 0; i < kBodies; ++i) {
    senders.emplace_back([&, i] {
      try {
        test::RawConnection connection(server.port(), addresses[static_cast<std::size_t>(i)].c_str());
        connection.send(head);
        connection.send(body);
        const auto reply = test::parse_response(
            connection.receive([](std::string_view bytes) { return test::parse_response(bytes).has_value(); }));
        statuses[static_cast<std::size_t>(i)] = reply ? reply->status : 0;
      } catch (const std::runtime_error&) {
        // refused before the body was whole: the server closed, its answer lost
      }
    });
  }
  for (auto& sender : senders) sender.join();
  BodyCounts counts;
  for (const unsigned status : statuses) (status == 503 ? counts.refused : counts.answered) += 1;
  return counts;
}

// Each burst on a server process of its own: memory that one burst left behind would serve the
// next, whose growth would then read as none.
struct MemoryFigures {
  double idle_mb = 0;
  double answered_kb = 0;          // per connection waiting after one answer
  double half_head_kb = 0;         // per connection waiting in the middle of its head
  double left_after_close_mb = 0;  // over its idle size, 10 s after the answered ones closed
  double left_after_bodies_mb = 0;
  BodyCounts bodies;

  bool met() const {
    return answered_kb <= kMaxGrowthKb && half_head_kb <= kMaxGrowthKb && left_after_close_mb <= kMaxLeftMb &&
           left_after_bodies_mb <= kMaxLeftMb;
  }

  nlohmann::ordered_json json() const {
    return {{"idle_mb", rounded(idle_mb)},
            {"kb_per_connection_after_answer", rounded(answered_kb)},
            {"kb_per_connection_half_head", rounded(half_head_kb)},
            {"mb_over_idle_10s_after_close", rounded(left_after_close_mb)},
            {"mb_over_idle_10s_after_bodies", rounded(left_after_bodies_mb)},
            {"bodies_taken", bodies.answered},
            {"bodies_refused", bodies.refused}};
  }
};

MemoryFigures measure_memory(const Candidate& candidate) {
  std::vector<std::string> addresses;
  for (int i = 0; i < kWaiting; ++i) addresses.push_back(device_address(i));
  MemoryFigures figures;
  {
    const ServerProcess server(candidate);
    figures.idle_mb = server.resident_mb();
    figures.answered_kb = growth_per_connection_kb(server, addresses, [](test::RawConnection& connection) {
      if (!test::answers_health(connection)) throw std::runtime_error("a waiting connection got no answer");
    });
    std::this_thread::sleep_for(kSettle);
    figures.left_after_close_mb = server.resident_mb() - figures.idle_mb;
  }
  {
    const ServerProcess server(candidate);
    figures.half_head_kb = growth_per_connection_kb(server, addresses, [](test::RawConnection& connection) {
      connection.send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: zel-bench\r\n");
    });
  }
  const ServerProcess server(candidate);
  const double idle = server.resident_mb();
  for (int round = 0; round < kBodyRounds; ++round) {
    const auto counts = send_bodies(server, addresses);
    figures.bodies.answered += counts.answered;
    figures.bodies.refused += counts.refused;
  }
  std::this_thread::sleep_for(kSettle);
  figures.left_after_bodies_mb = server.resident_mb() - idle;
  return figures;
}

struct Throughput {
  Samples candidate;
  Samples glibc;

  double ratio() const { return candidate.per_second() / glibc.per_second(); }

  nlohmann::ordered_json json() const {
    return {{"server", figures(candidate)}, {"glibc", figures(glibc)}, {"ratio", std::round(ratio() * 100) / 100}};
  }
};

// Each server with its own request: a token is checked against its own data folder.
Throughput in_turns_with(const ServerProcess& candidate, const std::string& candidate_request,
                         const ServerProcess& glibc, const std::string& glibc_request, int connections,
                         std::chrono::milliseconds duration) {
  auto on = [&](const ServerProcess& server, const std::string& request) {
    return [&, port = server.port()](std::chrono::milliseconds share) {
      return run_load({.port = port, .request = request, .connections = connections, .duration = share});
    };
  };
  auto [real, base] = in_turns(on(candidate, candidate_request), on(glibc, glibc_request), duration);
  return {std::move(real), std::move(base)};
}

std::string one_row_write(const ServerProcess& server) {
  auto headers = server.admin();
  headers.emplace_back("content-type", "application/json");
  return http_request("POST", "/api/setup/step", headers, R"({"step":2})");
}

// A fresh data folder's first commits also grow its log file, which a server measured beside
// one that has already written would pay for alone.
void write_for_a_while(const ServerProcess& server, std::chrono::milliseconds duration) {
  run_load({.port = server.port(), .request = one_row_write(server), .connections = 8, .duration = duration});
}

// Each connection needs a descriptor on both sides, and the server inherits the limit.
void allow_descriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * kWaiting + 1024) throw std::runtime_error("the open-file limit is below two per connection");
}

}  // namespace

void allocator_scenario(int seconds) {
  allow_descriptors();
  const std::chrono::milliseconds duration(seconds * 1000);
  const Candidate glibc{"glibc", ZEL_BENCH_GLIBC_BINARY, {}};
  const std::vector<Candidate> candidates{
      {"glibc, trimmed once a second", ZEL_BENCH_GLIBC_BINARY, {"LD_PRELOAD=" ZEL_BENCH_TRIM_PRELOAD}},
      {"mimalloc", ZEL_BENCH_GLIBC_BINARY, {"LD_PRELOAD=" ZEL_BENCH_MIMALLOC}},
      {"jemalloc, its default settings", ZEL_BENCH_GLIBC_BINARY, {"LD_PRELOAD=" ZEL_BENCH_JEMALLOC}},
      {"the program as built: jemalloc, its pages given back by threads of its own", ZEL_DAVUD_BINARY, {}},
  };
  const auto health = http_request("GET", "/api/health");
  const auto glibc_memory = measure_memory(glibc);
  const ServerProcess glibc_server(glibc);
  write_for_a_while(glibc_server, duration);
  const auto glibc_write = one_row_write(glibc_server);
  for (const auto& candidate : candidates) {
    const auto memory = measure_memory(candidate);
    const ServerProcess server(candidate);
    write_for_a_while(server, duration);
    const auto health_64 = in_turns_with(server, health, glibc_server, health, 64, duration);
    const auto write_8 = in_turns_with(server, one_row_write(server), glibc_server, glibc_write, 8, duration);
    const bool chosen = candidate.program == ZEL_DAVUD_BINARY;
    nlohmann::ordered_json line{{"scenario", "allocator"},       {"allocator", candidate.name},
                                {"memory", memory.json()},       {"glibc_memory", glibc_memory.json()},
                                {"health_64", health_64.json()}, {"write_8", write_8.json()}};
    if (chosen) {
      line["target"] = fmt::format(
          "growth <= {} KB per waiting connection, <= {} MB over idle 10 s after the connections and the bodies, "
          "health and writes >= {} of glibc's",
          kMaxGrowthKb, kMaxLeftMb, kMinRatio);
      line["met"] = memory.met() && health_64.ratio() >= kMinRatio && write_8.ratio() >= kMinRatio;
    } else {
      line["note"] = "a candidate beside glibc as it is, no target";
    }
    print(line);
  }
}

}  // namespace zel::bench
