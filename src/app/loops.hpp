#pragma once
// The background loops: each an endless task on a fixed period counted from its timer's start.
// The first tick comes at once; ticks missed while a pass overran come at once, one after
// another. A pass never overlaps the previous pass of its own loop.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/runtime.hpp"
#include "state/app_state.hpp"

namespace zel {

struct LoopSpec {
  std::string name;
  std::chrono::steady_clock::duration period;
  bool skip_first_tick = false;  // the first pass then comes one period after the start
  // Handles its own failures; anything it throws is logged and the loop goes on.
  std::function<void(const AppState&)> pass;
};

// The loops of the running program, in the order they start.
std::vector<LoopSpec> background_loops();

// Starts every loop with its own copy of the state: timers on the I/O context, passes on
// the blocking pool, each loop once the one before has had its first tick. Nothing keeps a
// handle; the loops end with the runtime.
void spawn_loops(Runtime& runtime, const AppState& state, std::vector<LoopSpec> loops);

}  // namespace zel
