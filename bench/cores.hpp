#pragma once
// The bench's cores split in two: the load generator on a few of its own, the server (and the
// in-process baselines standing for it) on the rest, so that neither's figures include time
// the other took on its cores.

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

namespace zel::bench {

// Called first in main, before any thread starts: threads started after it run on the server's
// cores. Without cores enough for both, nothing is split.
void split_cores(std::size_t generator_cores);

// The cores the server's threads may use (all the process may, when not split).
std::size_t server_cores();
std::size_t generator_cores();

// Moves the calling thread onto the generator's cores, or onto the one of them at `only` (taken
// modulo their count).
void run_on_generator_cores(std::optional<std::size_t> only = std::nullopt);

// Another program keeping the cores busy: a thread of ordinary priority spinning on each core the
// constructing thread may use (the server's, from the bench's main thread), until destroyed.
class BusyCores {
 public:
  BusyCores();
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

  std::size_t count() const { return loops_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

}  // namespace zel::bench
