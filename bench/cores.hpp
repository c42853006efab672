#pragma once
// The bench's cores split in two: the load generator on a few of its own, the server (and the
// in-process baselines standing for it) on the rest, so that neither's figures include time
// the other took on its cores.

#include <cstddef>
#include <optional>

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

}  // namespace zel::bench
