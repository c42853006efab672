/*
 * Divides the allowed cores between the server and the load generator by pinning threads, and can
 * keep cores busy with spinning loops. The split has to come before the server's threads are
 * created, because on Linux a new thread inherits the affinity of the one that creates it.
 */
#include "cores.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <vector>

namespace zel::bench {
namespace {

// Set once by split_cores before any other thread runs, read only afterwards.
struct Split {
  std::vector<std::size_t> generator;
  std::size_t server_count = 0;
};

void run_on(const std::vector<std::size_t>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const auto cpu : cores) CPU_SET(cpu, &set);
  ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

Split& split() {
  static Split held;
  return held;
}

std::vector<std::size_t> allowed_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<std::size_t> cores;
  // Gives an empty list on failure, so callers must cope with a count of 0.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cores;
  for (std::size_t cpu = 0; cpu < static_cast<std::size_t>(CPU_SETSIZE); ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  }
  return cores;
}

}  // namespace

void split_cores(std::size_t generator_count) {
  const auto cores = allowed_cores();
  auto& held = split();
  held.server_count = cores.size();
  // At least two cores must remain for the server, or nothing is pinned. With 8 cores and 2
  // generators the caller keeps the first 6; with 3 cores all stay shared.
  if (cores.size() < generator_count + 2) return;
  const auto first_generator = static_cast<std::ptrdiff_t>(cores.size() - generator_count);
  run_on({cores.begin(), cores.begin() + first_generator});
  held.server_count = static_cast<std::size_t>(first_generator);
  held.generator.assign(cores.begin() + first_generator, cores.end());
}

std::size_t server_cores() { return split().server_count != 0 ? split().server_count : allowed_cores().size(); }
std::size_t generator_cores() { return split().generator.size(); }

void run_on_generator_cores(std::optional<std::size_t> only) {
  const auto& generator = split().generator;
  if (generator.empty()) return;
  if (!only) return run_on(generator);
  // Wraps round: with two generator cores, index 3 takes the second.
  run_on({generator[*only % generator.size()]});
}

BusyCores::BusyCores() {
  for (const auto cpu : allowed_cores()) {
    loops_.emplace_back([this, cpu] {
      run_on({cpu});
      // Relaxed is enough, as the flag guards no other data.
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
}

BusyCores::~BusyCores() {
  stop_ = true;
  for (auto& loop : loops_) loop.join();
}

}  // namespace zel::bench
