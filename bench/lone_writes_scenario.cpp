#include "lone_writes_scenario.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bare_server.hpp"
#include "bench_server.hpp"
#include "commit_times.hpp"
#include "common/ids.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "load.hpp"
#include "replayed_sql.hpp"
#include "support/staff.hpp"
#include "write_data.hpp"
#include "write_lines.hpp"

namespace zel::bench {
namespace {

// One write as its client sends it.
struct LoneWrite {
  const char* scenario;
  std::string target;
  // The body of the write that follows the `n`th of its kind.
  std::function<std::string(std::int64_t n)> body;
  // The last of the write's numbers as the database holds them, when its requests or rows are
  // numbered: the server's turns and the replay's go on from it.
  std::function<std::int64_t(db::Database&)> last_number{};
};

constexpr const char* kCommitNote =
    "commit: the COMMIT statement's own time on the writers' connection, the log's sync in it, during the server's "
    "turns and the replay's";

// Beside its SQL alone, a lone write also pays one exchange over a socket, which no server
// avoids: the target is against the same SQL behind a bare server, the least server around it.
constexpr const char* kTargetNote =
    "ratio: to the SQL alone, a figure: a lone write waits for one exchange over the socket besides its SQL, in "
    "each direction a thread woken; target: to the same SQL replayed behind a bare server";

test::HeaderList json_headers(const BenchServer& server) {
  auto headers = server.admin();
  headers.emplace_back("content-type", "application/json");
  return headers;
}

// The last of the write's numbers as the database holds them now.
std::int64_t last_number(db::Pool& pool, const LoneWrite& write) {
  return write.last_number ? db::write(pool, write.last_number) : 0;
}

// The write sent to `port` over `connections` keep-alive connections for `share`, numbered on
// from where the database stands: a payment needs an order nobody paid.
Samples send_writes(const BenchServer& server, const LoneWrite& write, std::uint16_t port, int connections,
                    std::chrono::milliseconds share) {
  const auto headers = json_headers(server);
  std::atomic<std::int64_t> next = last_number(*server.state().pool, write);
  return run_load({.port = port,
                   .request = {},
                   .connections = connections,
                   .duration = share,
                   .threads = std::min(connections, 2),
                   .next_request = [&] { return http_request("POST", write.target, headers, write.body(++next)); }});
}

// The write's SQL as the server runs it, recorded from its requests; `reply` is the last
// answer's body.
SqlReplay recorded_sql(const BenchServer& server, const LoneWrite& write, std::string& reply) {
  auto& pool = *server.state().pool;
  const auto headers = json_headers(server);
  auto recorded = last_number(pool, write);
  return SqlReplay(
      pool, [&] { reply = answered_body(server.port(), "POST", write.target, write.body(++recorded), headers); },
      write.last_number);
}

void print_lone_write(const BenchServer& server, const LoneWrite& write, std::chrono::milliseconds duration) {
  const auto& state = server.state();
  auto& pool = *state.pool;
  std::string reply;
  auto replay = recorded_sql(server, write, reply);
  const BareServer bare(1, 0, reply, [&] { replay.once(pool, *state.clock); });

  std::vector<double> server_commits;
  std::vector<double> replay_commits;
  const auto route = [&](std::chrono::milliseconds share) {
    const CommitTimes timed(pool, server_commits);
    return send_writes(server, write, server.port(), 1, share);
  };
  const auto replay_turn = replay_turns(replay, state);
  Samples behind_bare;
  const auto replayed = [&](std::chrono::milliseconds share) {
    auto alone = [&] {
      const CommitTimes timed(pool, replay_commits);
      return replay_turn(share);
    }();
    replay.start_turn(pool);
    behind_bare.add(send_writes(server, write, bare.port(), 1, share));
    return alone;
  };
  auto measured = against_replay(write.scenario, route, replayed, replay, state, duration);
  std::sort(behind_bare.latencies_us.begin(), behind_bare.latencies_us.end());
  const double ratio = measured.real.per_second() / behind_bare.per_second();
  measured.line["behind_bare_server"] = {
      {"name",
       "the same SQL replayed by a bare Beast server on its one I/O thread before each answer of the write's "
       "reply body, one connection"},
      {"figures", figures(behind_bare)},
      {"ratio", std::round(ratio * 100) / 100}};
  measured.line["server_pooled_statements_per_request"] = replay.off_writer();
  measured.line["commit"] = {{"server", span_figures(std::move(server_commits))},
                             {"replay", span_figures(std::move(replay_commits))}};
  measured.line["note"] = std::string(kCommitNote) + "; " + kTargetNote;
  measured.line["target"] = "behind_bare_server ratio >= 0.8";
  measured.line["met"] = measured.real.errors == 0 && behind_bare.errors == 0 && ratio >= 0.8;
  print(measured.line);
}

// Writers in line: each syncs its own commit, as the replay's do one after another.
void print_busy_write(const BenchServer& server, const LoneWrite& write, int connections,
                      std::chrono::milliseconds duration) {
  std::string reply;
  auto replay = recorded_sql(server, write, reply);
  const auto route = [&](std::chrono::milliseconds share) {
    return send_writes(server, write, server.port(), connections, share);
  };
  const auto scenario = std::string("busy_") + (write.scenario + std::string_view("lone_").size());
  auto measured =
      against_replay(scenario.c_str(), route, replay_turns(replay, server.state()), replay, server.state(), duration);
  measured.line["connections"] = connections;
  print_with_target(measured, 0.85);
}

// The four writes, on `server`'s data.
std::vector<LoneWrite> the_writes(const BenchServer& server) {
  const auto& state = server.state();
  const auto order = arrange_order(state);
  arrange_served_orders(state);
  const auto item = new_id();
  test::run_sql(state,
                "INSERT INTO stock_items (id, name, quantity, created_at) VALUES ('" + item + "', 'Farine', 0, 't0')");
  const auto same = [](std::string body) { return [body](std::int64_t) { return body; }; };
  return {
      {.scenario = "lone_writes_order", .target = "/api/orders", .body = same(order), .last_number = last_order_number},
      {.scenario = "lone_writes_payment",
       .target = "/api/payments",
       .body = served_order_payment,
       .last_number = last_paid_order},
      {.scenario = "lone_writes_stock_movement",
       .target = "/api/stock/items/" + item + "/movements",
       .body = same(R"({"movement_type":"entree","quantity":1})")},
      {.scenario = "lone_writes_setup_step", .target = "/api/setup/step", .body = same(R"({"step":2})")},
  };
}

}  // namespace

void lone_writes_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  for (const auto& write : the_writes(server)) print_lone_write(server, write, duration);
}

void busy_writes_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  const auto writes = the_writes(server);
  for (const int connections : {8, 64}) {
    for (const auto& write : writes) print_busy_write(server, write, connections, duration);
  }
}

}  // namespace zel::bench
