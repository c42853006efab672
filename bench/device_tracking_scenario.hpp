#pragma once
// The device tracker's cost: the health answer to 64 devices, each its own user agent, from
// the real server beside the same server built without the tracker.

#include <chrono>
#include <cstdint>

#include "app/runtime.hpp"
#include "load.hpp"
#include "state/app_state.hpp"

namespace zel::bench {

using Report = void (*)(const char* scenario, const Samples& real, const char* baseline_name, const Samples& baseline,
                        const char* target, bool met);

void device_tracking_scenario(const AppState& state, Runtime& runtime, std::uint16_t port, int connections,
                              std::chrono::milliseconds duration, Report report);

}  // namespace zel::bench
