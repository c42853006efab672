#include "write_lines.hpp"

#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::bench {
namespace {

constexpr const char* kCommitsTable = "CREATE TABLE IF NOT EXISTS bench_commits (id INTEGER PRIMARY KEY, n INTEGER)";
constexpr const char* kCommit = "INSERT INTO bench_commits (n) VALUES (?)";

}  // namespace

Samples one_commit_rate(db::Pool& pool, std::chrono::milliseconds duration) {
  db::exec(pool.acquire().db(), kCommitsTable);
  std::int64_t n = 0;
  return run_in_process(
      [&] {
        auto tx = db::Transaction::write(pool);
        db::exec(tx.db(), kCommit, ++n);
        tx.commit();
      },
      1, duration);
}

void print_write_lines(const std::string& name, db::Pool& pool,
                       const std::function<Samples(std::chrono::milliseconds)>& route,
                       const std::function<void()>& once, std::chrono::milliseconds duration) {
  const auto in_process = [&](std::chrono::milliseconds share) { return run_in_process(once, 1, share); };
  const auto [alone, raw] = in_turns(
      in_process, [&](std::chrono::milliseconds share) { return one_commit_rate(pool, share); }, duration);
  print_against((name + "_in_process").c_str(), alone, "one-row commits at synchronous FULL, same pool, one thread",
                raw, "ratio >= 0.5", alone.errors == 0 && alone.per_second() >= 0.5 * raw.per_second());
  const auto [real, baseline] = in_turns(route, in_process, duration);
  print_against((name + "_vs_in_process").c_str(), real, "the same work in-process, one thread", baseline,
                "ratio >= 0.8", real.errors == 0 && real.per_second() >= 0.8 * baseline.per_second());
}

}  // namespace zel::bench
