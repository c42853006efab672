#pragma once
// The bound between connected and silent devices: a device is connected while its last request is
// newer than it, compared to the second by SQLite's date functions, and silent from it on.

#include <chrono>
#include <string>

#include "common/clock.hpp"

namespace zel::devices {

inline constexpr std::chrono::minutes kSilenceBeforeOffline{2};

inline std::string seen_window_start(Instant now) { return to_rfc3339(now - kSilenceBeforeOffline); }

}  // namespace zel::devices
