#pragma once
// The guard against guessing a short code (a session's resume code, a service's join code):
// consecutive misses are counted, and the fifth and every later one locks attempts for 900 s.
// The counter only goes back to 0 on a right code.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace zel::tables {

inline constexpr std::int64_t kMissesBeforeLock = 5;
inline constexpr std::chrono::seconds kCodeLockDuration{900};

// Locked while the stored end reads as an RFC 3339 instant after `now`; an unreadable end is
// no lock.
bool code_locked(const std::optional<std::string>& locked_until, Instant now);

struct CodeMiss {
  std::int64_t attempts;
  std::optional<std::string> locked_until;  // now + 900 s from the fifth miss on
};

CodeMiss count_miss(std::int64_t attempts_before, Instant now);

// The stored code and the typed one, each without white space at both ends, are the same
// bytes; a missing stored code never matches.
bool codes_match(const std::optional<std::string>& stored, std::string_view typed);

}  // namespace zel::tables
