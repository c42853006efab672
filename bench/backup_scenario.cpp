/*
 * Times a backup of a filled database against a plain synced copy of its file, each while the
 * write route is under load. The database is filled first, then both jobs go through the same
 * helper, which loads the route from a second thread and hands back the job's time beside the
 * route's answers. The copy is a yardstick for time and is deleted without being opened as a
 * database.
 */
#include "backup_scenario.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>

#include "backup/backups.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "load.hpp"

namespace zel::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kMebibytes = 500;

// 500 rows of one random MiB each, with the journal folded into the file.
void fill_database(const AppState& state) {
  // The recursive query counts from 1 while i < 500, so it gives 500 rows of 1,048,576 bytes:
  // 524,288,000 bytes of payload.
  db::write(*state.pool, [](db::Database& db) {
    db.exec("CREATE TABLE bench_filler (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)");
    return db::exec(db,
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "INSERT INTO bench_filler (payload) SELECT randomblob(1048576) FROM n",
                    kMebibytes);
  });
  db::write(*state.pool, [](db::Database& db) { return db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

void copy_synced(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open skips the fsync, and the descriptor is closed before the throw below, so a
  // failure does not leak it.
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) throw std::runtime_error("fsync de la copie impossible");
}

// One run of `work` as a sample of its own, and the write route's answers while it ran.
std::pair<Samples, Samples> under_writes(const std::function<void()>& work, std::uint16_t port,
                                         const std::string& write_request, int connections) {
  std::atomic<bool> done{false};
  auto writes = std::async(std::launch::async, [&] {
    Samples all;
    // The flag is read between runs of 250 ms, so the last run can outlast the work a little, and
    // its answers count too.
    while (!done) {
      all.add(run_load({.port = port,
                        .request = write_request,
                        .connections = connections,
                        .duration = std::chrono::milliseconds(250)}));
    }
    std::sort(all.latencies_us.begin(), all.latencies_us.end());
    return all;
  });
  const auto started = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // Must come before writes.get(), which waits for the loop to see it.
  done = true;
  Samples once;
  once.seconds = took.count();
  // The whole job is one latency in microseconds: 2.5 s becomes 2,500,000.
  once.latencies_us = {took.count() * 1e6};
  return {once, writes.get()};
}

}  // namespace

void backup_scenario(const AppState& state, std::uint16_t port, const std::string& write_request, int connections) {
  fill_database(state);
  const auto database = state.data_dir / "zel-davud.db";
  const auto copy = state.data_dir / "bench-copie.db";
  const auto [copied, writes_during_copy] =
      under_writes([&] { copy_synced(database, copy); }, port, write_request, connections);
  fs::remove(copy);
  std::string made;
  const auto [backed_up, writes_during_backup] = under_writes(
      [&] { made = backup::create_backup(*state.pool, *state.clock, state.data_dir, backup::kManualBackup).path; },
      port, write_request, connections);
  // Read before the file is removed. The size printed as database_bytes is that of the finished
  // backup.
  const auto size = fs::file_size(made);
  fs::remove(made);
  print_against("backup", backed_up, "copy of the database file synced to disk", copied,
                "ratio >= 0.2 and no write errors",
                writes_during_backup.errors == 0 && backed_up.per_second() >= 0.2 * copied.per_second());
  print({{"scenario", "backup_writes"},
         {"database_bytes", size},
         {"during_backup", figures(writes_during_backup)},
         {"during_copy", figures(writes_during_copy)}});
}

}  // namespace zel::bench
