/*
 * Judges locks, misses and codes from the values passed in, keeping no state, so the count and the
 * lock's end are the caller's to store.
 */
#include "tables/attempt_lock.hpp"

#include "common/text.hpp"

namespace zel::tables {

bool code_locked(const std::optional<std::string>& locked_until, Instant now) {
  if (!locked_until) return false;
  const auto until = parse_rfc3339(*locked_until);
  // At the end instant itself the lock is over.
  return until && now < *until;
}

CodeMiss count_miss(std::int64_t attempts_before, Instant now) {
  CodeMiss miss{attempts_before + 1, std::nullopt};
  if (miss.attempts >= kMissesBeforeLock) miss.locked_until = to_rfc3339(now + kCodeLockDuration);
  return miss;
}

bool codes_match(const std::optional<std::string>& stored, std::string_view typed) {
  return stored && trim_white_space(*stored) == trim_white_space(typed);
}

}  // namespace zel::tables
