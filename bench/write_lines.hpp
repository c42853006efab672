#pragma once
// The lines that put a write beside the same work done in-process.

#include <chrono>
#include <functional>
#include <string>

#include "db/pool.hpp"
#include "load.hpp"

namespace zel::bench {

// The floor under any write: one transaction of one small row, committed at the pool's
// synchronous level (FULL), on one thread.
Samples one_commit_rate(db::Pool& pool, std::chrono::milliseconds duration);

// "<name>_in_process": `once` in-process on one thread beside one_commit_rate (ratio >= 0.5);
// "<name>_vs_in_process": `route`, the same work over HTTP, beside `once` (ratio >= 0.8).
void print_write_lines(const std::string& name, db::Pool& pool,
                       const std::function<Samples(std::chrono::milliseconds)>& route,
                       const std::function<void()>& once, std::chrono::milliseconds duration);

}  // namespace zel::bench
