#pragma once
// What the creation and the update of a medium share: the placement check and the bounds of
// the hours.

#include <string>

#include "api/media/records.hpp"
#include "api/request_limits.hpp"
#include "common/api_error.hpp"
#include "common/value_set.hpp"

namespace zel::api {

// 400 "diffusion invalide" outside "client", "kiosk" and "both", compared byte for byte.
inline void check_placement(const std::string& placement) {
  if (!is_one_of(kMediaPlacements, placement)) throw ApiError::bad_request("diffusion invalide");
}

// The bounds of the hours both records carry, after the checks of the value sets.
template <class Dto>
void check_media_hours(const Dto& dto) {
  check_range("start_hour", dto.start_hour, -kMaxStoredHour, kMaxStoredHour);
  check_range("end_hour", dto.end_hour, -kMaxStoredHour, kMaxStoredHour);
}

}  // namespace zel::api
