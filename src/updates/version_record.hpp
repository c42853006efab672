#pragma once

#include <string_view>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::updates {

// The version this program was built as.
inline constexpr std::string_view kProgramVersion = ZEL_DAVUD_VERSION;

// Adds one `update_history` row when the most recently installed version differs from
// `version` (or none is recorded), naming that one as the previous version.
void record_version(db::Pool& pool, const Clock& clock, std::string_view version = kProgramVersion);

}  // namespace zel::updates
