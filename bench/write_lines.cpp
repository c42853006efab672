/*
 * Measures writes against baselines in alternating turns and prints a line of figures for each
 * comparison. A route is set against the same work in-process or against its recorded SQL
 * replayed, and the checkpoint lines run the same commits on two copies of the database that
 * differ in who checkpoints them. A replay comparison goes through against_replay, which returns
 * its line unprinted so that more can be added, and then print_with_target, which completes and
 * prints it. The in-process sides run on one thread.
 */
#include "write_lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "db/statement.hpp"
#include "db/write.hpp"
#include "http/readers.hpp"
#include "orders/create.hpp"
#include "settings/store.hpp"
#include "support/temp_dir.hpp"

namespace zel::bench {
namespace {

// Each turn asks for the table again, so creating it must do nothing when it exists. The engine
// assigns the id, and each insert adds a row.
constexpr const char* kCommitsTable = "CREATE TABLE IF NOT EXISTS bench_commits (id INTEGER PRIMARY KEY, n INTEGER)";
constexpr const char* kCommit = "INSERT INTO bench_commits (n) VALUES (?)";

// SQLite keeps the write-ahead log beside the database under the same name with "-wal" added. A
// file that is absent or can't be read counts as 0 instead of throwing.
std::uintmax_t log_bytes(const db::Pool& pool) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(pool.options().file.string() + "-wal", ec);
  return ec ? 0 : bytes;
}

// A copy of the server's database as it stands, so that both sides start from the same pages.
std::shared_ptr<db::Pool> copy_of(const AppState& state, const std::filesystem::path& file, bool engine_checkpoints) {
  // VACUUM INTO writes the database's current content, including what is still in the log, into a
  // new file. It refuses a file that already has content, so each copy needs a name of its own.
  db::exec(state.pool->acquire().db(), "VACUUM INTO ?", file.string());
  return db::Pool::open({.file = file, .engine_checkpoints = engine_checkpoints});
}

// Both sides, each on its own copy.
struct CheckpointSides {
  explicit CheckpointSides(const AppState& state)
      : ours(copy_of(state, dir.path() / "checkpointer.db", false)),
        engine(copy_of(state, dir.path() / "engine.db", true)) {}

  // Declared first because the pools' initialisers use its path; members are destroyed in reverse,
  // so the pools are released before the folder.
  test::TempDir dir;
  std::shared_ptr<db::Pool> ours;
  std::shared_ptr<db::Pool> engine;
};

// The disk's speed drifts with the machine's other work, far more than a checkpoint weighs:
// short turns put both sides on the same disk.
constexpr int kCheckpointTurns = 50;

std::string engine_baseline(const db::Pool& engine, const char* work) {
  return "SQLite's own automatic checkpoint at " + std::to_string(engine.options().checkpoint_pages) + " pages, " +
         work + " on a copy of the same database, one thread";
}

// The checkpointer's counts keep growing across measurements, so `before` must be read just ahead
// of the turns being reported. With 40 checkpoints before and 55 now, the line shows 15.
void print_beside_engine(const char* scenario, const CheckpointSides& sides, const Samples& ours,
                         const db::Checkpointer::Counts& before, const Samples& engine, const std::string& baseline) {
  const double ratio = ours.per_second() / engine.per_second();
  const auto counts = sides.ours->checkpointer().counts();
  print({{"scenario", scenario},
         {"server", figures(ours)},
         {"baseline", {{"name", baseline}, {"figures", figures(engine)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"checkpoints", counts.checkpoints - before.checkpoints},
         {"restarts", counts.restarts - before.restarts},
         {"log_bytes", log_bytes(*sides.ours)},
         {"baseline_log_bytes", log_bytes(*sides.engine)},
         {"target", "ratio >= 0.9"},
         {"met", ours.errors == 0 && engine.errors == 0 && ratio >= 0.9}});
}

}  // namespace

// The table is made before the timed part. The number starts from 1 again at each call, which is
// no conflict because the column is not unique, and one thread runs the work, so a plain counter
// is enough.
Samples one_commit_rate(db::Pool& pool, std::chrono::milliseconds duration) {
  db::exec(pool.acquire().db(), kCommitsTable);
  std::int64_t n = 0;
  return run_in_process([&] { db::write_statement(pool, kCommit, ++n); }, 1, duration);
}

void print_write_lines(const std::string& name, db::Pool& pool,
                       const std::function<Samples(std::chrono::milliseconds)>& route,
                       const std::function<void()>& once, std::chrono::milliseconds duration) {
  // Used in both comparisons and measured anew in each, so that the route is compared with
  // in-process turns taken between its own and not with earlier ones.
  const auto in_process = [&](std::chrono::milliseconds share) { return run_in_process(once, 1, share); };
  const auto [alone, raw] = in_turns(
      in_process, [&](std::chrono::milliseconds share) { return one_commit_rate(pool, share); }, duration);
  print_beside((name + "_in_process").c_str(), alone, "one-row commits at synchronous FULL, same pool, one thread", raw,
               kOtherWorkNote);
  const auto [real, baseline] = in_turns(route, in_process, duration);
  print_against((name + "_vs_in_process").c_str(), real, "the same work in-process, one thread", baseline,
                "ratio >= 0.8", real.errors == 0 && real.per_second() >= 0.8 * baseline.per_second());
}

std::string answered_body(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body, const test::HeaderList& headers) {
  auto answer = test::HttpClient(port).request(method, target, body, headers);
  // Any status but 200 throws, even another success such as 201, so a scenario can't go on with a
  // request that did not do its work.
  if (answer.status != 200)
    throw std::runtime_error(method + " " + target + " answered " + std::to_string(answer.status) + ": " + answer.body);
  // The body is a member of a local, which a return would copy without the move.
  return std::move(answer.body);
}

std::function<void()> one_request(std::uint16_t port, const std::string& method, const std::string& target,
                                  const std::string& body, const test::HeaderList& headers) {
  // Captures copies of the arguments, so the function can be kept after the caller's strings are
  // gone. Each call makes a client of its own.
  return [=] { answered_body(port, method, target, body, headers); };
}

std::string replay_baseline(const SqlReplay& replay) {
  return "the same SQL replayed in-process: the request's " + std::to_string(replay.statements()) +
         " statements with their bound values (" + std::to_string(replay.off_writer()) +
         " of them run by the server on a pooled connection), fresh ids, times and numbers, on the writers' "
         "connection, same pool, synchronous FULL, the program's checkpointer, one thread";
}

// The returned function holds references, so the replay and the state must outlive it. Each turn
// first reads the last number again, outside the timing, because the server's turns in between
// have used further numbers and the replay would otherwise repeat them.
std::function<Samples(std::chrono::milliseconds)> replay_turns(SqlReplay& replay, const AppState& state) {
  return [&](std::chrono::milliseconds share) {
    replay.start_turn(*state.pool);
    return run_in_process([&] { replay.once(*state.pool, *state.clock); }, 1, share);
  };
}

AgainstReplay against_replay(const char* scenario, const std::function<Samples(std::chrono::milliseconds)>& route,
                             const std::function<Samples(std::chrono::milliseconds)>& replayed, const SqlReplay& replay,
                             const AppState& state, std::chrono::milliseconds duration) {
  // The server's commits during its own turns: writers in line share one.
  std::uint64_t commits = 0;
  // Takes the difference around the route's turns alone, which leaves the replay's commits out of
  // the sum.
  const auto counted = [&](std::chrono::milliseconds share) {
    const auto before = state.pool->commits();
    auto samples = route(share);
    commits += state.pool->commits() - before;
    return samples;
  };
  auto [real, baseline] = in_turns(counted, replayed, duration);
  auto line = side_by_side(scenario, real, replay_baseline(replay), baseline);
  // 250 commits for 1000 requests give 0.25. The floor of 1 avoids a division by zero when no
  // request completed.
  line["server_commits_per_request"] =
      std::round(100.0 * static_cast<double>(commits) /
                 static_cast<double>(std::max<std::size_t>(1, real.latencies_us.size()))) /
      100;
  // The samples are moved out only here, after the line and the commit figure have been worked out
  // from them.
  return {.real = std::move(real), .baseline = std::move(baseline), .line = std::move(line)};
}

// The same `least` makes the printed target and decides whether it is met. Errors on either side
// miss it, since a failing side's rate means nothing.
void print_with_target(AgainstReplay& measured, double least) {
  measured.line["target"] = fmt::format("ratio >= {}", least);
  measured.line["met"] = measured.real.errors == 0 && measured.baseline.errors == 0 &&
                         measured.real.per_second() >= least * measured.baseline.per_second();
  print(measured.line);
}

void print_against_replay(const char* scenario, const std::function<Samples(std::chrono::milliseconds)>& route,
                          SqlReplay& replay, const AppState& state, std::chrono::milliseconds duration) {
  auto measured = against_replay(scenario, route, replay_turns(replay, state), replay, state, duration);
  print_with_target(measured, 0.85);
}

// Both comparisons run on the same pair of copies, so the orders start with the rows and the log
// left by the one-row commits. The copies are taken on entry: what the order refers to must
// already be in the database.
void print_checkpoint_lines(const AppState& state, const std::string& order_body, const std::string& user_id,
                            std::chrono::milliseconds duration) {
  const CheckpointSides sides(state);
  auto before = sides.ours->checkpointer().counts();
  const auto [ours_commits, engine_commits] =
      in_turns([&](std::chrono::milliseconds share) { return one_commit_rate(*sides.ours, share); },
               [&](std::chrono::milliseconds share) { return one_commit_rate(*sides.engine, share); }, duration,
               kCheckpointTurns);
  print_beside_engine("checkpoints_one_row", sides, ours_commits, before, engine_commits,
                      engine_baseline(*sides.engine, "the same one-row commits"));

  // Parsed once, so the timing covers create_order and not the reading of JSON.
  const auto request = http::read_record_text<orders::CreateOrderDto>(order_body).value();
  // Each side has a settings store over its own pool, so that its settings are those of its own
  // copy.
  settings::SettingsStore ours_settings(sides.ours, state.clock);
  settings::SettingsStore engine_settings(sides.engine, state.clock);
  const auto orders_on = [&](db::Pool& pool, settings::SettingsStore& settings) {
    return [&](std::chrono::milliseconds share) {
      // The two sides share the clock and the event sink and differ only in pool and settings.
      const events::Env context{.pool = pool, .clock = *state.clock, .settings = settings, .sink = *state.events};
      return run_in_process([&] { orders::create_order(context, request, user_id); }, 1, share);
    };
  };
  // Read again so that the checkpoints of the one-row commits are not reported with the orders'.
  before = sides.ours->checkpointer().counts();
  const auto [ours_orders, engine_orders] = in_turns(
      orders_on(*sides.ours, ours_settings), orders_on(*sides.engine, engine_settings), duration, kCheckpointTurns);
  print_beside_engine("checkpoints_order", sides, ours_orders, before, engine_orders,
                      engine_baseline(*sides.engine, "create_order of the same order"));
}

// The load is taken by value because its duration is replaced with ten seconds. The first column
// of the TRUNCATE checkpoint is 0 when it completed and 1 when another connection blocked it; in
// that case the target is missed whatever the log's size.
void print_wal_line(const AppState& state, Load orders) {
  constexpr std::chrono::seconds kOrdering{10};
  constexpr std::uintmax_t kMostBytes = 8'000'000;
  // From an empty log, so that its file is as large as these orders made it.
  const bool emptied =
      db::query_scalar<std::int64_t>(state.pool->acquire().db(), "PRAGMA wal_checkpoint(TRUNCATE)") == 0;
  // Read once the log has been emptied, so the differences leave out checkpoints counted earlier.
  const auto before = state.pool->checkpointer().counts();
  orders.duration = kOrdering;
  const auto samples = run_load(orders);
  const auto after = state.pool->checkpointer().counts();
  const auto bytes = log_bytes(*state.pool);
  print({{"scenario", "checkpoints_wal"},
         {"server", figures(samples)},
         {"baseline", {{"name", "none: a bound on the log file after 10 s of POST /api/orders from an empty log"}}},
         {"log_bytes", bytes},
         {"log_emptied", emptied},
         {"checkpoints", after.checkpoints - before.checkpoints},
         {"restarts", after.restarts - before.restarts},
         {"target", "log_bytes < 8000000"},
         {"met", emptied && samples.errors == 0 && bytes < kMostBytes}});
}

}  // namespace zel::bench
