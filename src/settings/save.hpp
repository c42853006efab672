#pragma once
// The save of the settings document. The "security" section (the recovery code's hash) is
// reserved to the recovery-code service: staff never read it, and a save neither changes it
// nor drops it, so that a stale settings screen cannot bring back an old code.

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::settings {

inline constexpr const char* kReservedSection = "security";

// The document as staff see it: without the reserved section.
nlohmann::json without_reserved(nlohmann::json document);

// Merges `changes` (an object) into the effective settings and stores the result whole, in one
// write transaction; its reserved section is ignored and the stored one kept. Returns the
// saved document as staff see it. Throws db::DbError.
nlohmann::json save_settings(db::Pool& pool, const Clock& clock, nlohmann::json changes);

}  // namespace zel::settings
