#pragma once
// The lines that put a write beside the same work done in-process, and the checkpointer beside
// SQLite's own.

#include <chrono>
#include <functional>
#include <string>

#include "db/pool.hpp"
#include "load.hpp"
#include "replayed_sql.hpp"
#include "state/app_state.hpp"
#include "support/http_client.hpp"

namespace zel::bench {

// The floor under any write: one transaction of one small row, committed at the pool's
// synchronous level (FULL), on one thread.
Samples one_commit_rate(db::Pool& pool, std::chrono::milliseconds duration);

// What a write's in-process rate beside one_commit_rate says: its cost in commits of one row.
// The two are different work (an order is some twenty statements), so no ratio is its target.
inline constexpr const char* kOtherWorkNote =
    "a figure, no target: the work in-process beside one-row commits, which are not the same work; the same work "
    "is compared beside its own SQL replayed";

// "<name>_in_process": `once` in-process on one thread beside one_commit_rate (kOtherWorkNote);
// "<name>_vs_in_process": `route`, the same work over HTTP, beside `once` (ratio >= 0.8).
void print_write_lines(const std::string& name, db::Pool& pool,
                       const std::function<Samples(std::chrono::milliseconds)>& route,
                       const std::function<void()>& once, std::chrono::milliseconds duration);

// One request over HTTP on a connection of its own, its answer's body; throws unless it answers
// 200.
std::string answered_body(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body, const test::HeaderList& headers);

// The same as work to run later, for a replay's recordings.
std::function<void()> one_request(std::uint16_t port, const std::string& method, const std::string& target,
                                  const std::string& body, const test::HeaderList& headers);

// `scenario`: `route`, the request over HTTP, beside `replay`, its SQL replayed on one thread
// (ratio >= 0.85).
void print_against_replay(const char* scenario, const std::function<Samples(std::chrono::milliseconds)>& route,
                          SqlReplay& replay, const AppState& state, std::chrono::milliseconds duration);

// A replay's turns, for a line that puts other work beside it.
std::function<Samples(std::chrono::milliseconds)> replay_turns(SqlReplay& replay, const AppState& state);

// A request over HTTP beside its SQL replayed, measured in turns; the line, with the server's
// commits per request, has no target yet.
struct AgainstReplay {
  Samples real;
  Samples baseline;
  nlohmann::ordered_json line;
};

// `route` in turns with `replayed`, the turns of `replay` (replay_turns, or those with more
// measured around them).
AgainstReplay against_replay(const char* scenario, const std::function<Samples(std::chrono::milliseconds)>& route,
                             const std::function<Samples(std::chrono::milliseconds)>& replayed, const SqlReplay& replay,
                             const AppState& state, std::chrono::milliseconds duration);

// Prints the line with its target: the route at `least` of its replay's rate at least, without
// errors on either side.
void print_with_target(AgainstReplay& measured, double least);

// The name of a line's baseline that is its request's SQL replayed.
std::string replay_baseline(const SqlReplay& replay);

// On two copies of the server's database, one under the program's checkpointer and one under
// SQLite's own automatic checkpoint at the same threshold, the same work on one thread
// (ratio >= 0.9 each): "checkpoints_one_row", one-row commits, and "checkpoints_order",
// create_order of `order_body` for `user_id`.
void print_checkpoint_lines(const AppState& state, const std::string& order_body, const std::string& user_id,
                            std::chrono::milliseconds duration);

// "checkpoints_wal": the server's log file after 10 s of `orders` (POST /api/orders), started
// from an empty log (< 8 MB).
void print_wal_line(const AppState& state, Load orders);

}  // namespace zel::bench
