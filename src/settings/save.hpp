#pragma once
// The save of the settings document. The "security" section (the recovery code's hash) is
// reserved to the recovery-code service: staff never read it, and a save neither changes it
// nor drops it, so that a stale settings screen cannot bring back an old code.

#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "settings/store.hpp"

namespace zel::settings {

inline constexpr const char* kReservedSection = "security";
// Saves merge into the stored document, so without a bound it could only grow.
inline constexpr std::size_t kMaxStoredSize = 256 * 1024;

// The document as staff see it: without the reserved section.
nlohmann::json without_reserved(nlohmann::json document);

// Merges `changes` (an object) into the effective settings and stores the result whole, with
// the activity row `audit`, in one write transaction, on which `announce` queues what the caller
// announces of it; the reserved section of `changes` is ignored and the stored one kept. Returns the saved document as
// staff see it. ApiError 400 when the stored text would exceed kMaxStoredSize bytes and the size it
// had, and as SettingsStore::update; db::DbError.
nlohmann::json save_settings(SettingsStore& store, nlohmann::json changes, const activity::ActivityEntry& audit,
                             const std::function<void(db::Write&)>& announce = {});

}  // namespace zel::settings
