#include "cores.hpp"

#include <pthread.h>
#include <sched.h>

#include <vector>

namespace zel::bench {
namespace {

// Set once by split_cores before any other thread runs, read only afterwards.
struct Split {
  cpu_set_t generator{};
  std::size_t generator_count = 0;
  std::size_t server_count = 0;
};

Split& split() {
  static Split held;
  return held;
}

std::vector<std::size_t> allowed_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<std::size_t> cores;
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
  if (cores.size() < generator_count + 2) return;
  cpu_set_t server;
  CPU_ZERO(&server);
  CPU_ZERO(&held.generator);
  const auto first_generator = cores.size() - generator_count;
  for (std::size_t i = 0; i < cores.size(); ++i) CPU_SET(cores[i], i < first_generator ? &server : &held.generator);
  if (::pthread_setaffinity_np(::pthread_self(), sizeof server, &server) != 0) return;
  held.server_count = first_generator;
  held.generator_count = generator_count;
}

std::size_t server_cores() { return split().server_count != 0 ? split().server_count : allowed_cores().size(); }
std::size_t generator_cores() { return split().generator_count; }

void run_on_generator_cores() {
  const auto& held = split();
  if (held.generator_count == 0) return;
  ::pthread_setaffinity_np(::pthread_self(), sizeof held.generator, &held.generator);
}

}  // namespace zel::bench
