#pragma once
// The watch over staff devices that fell silent: every device with a user whose last request
// is two minutes old or older is reported once, until its next request clears the mark.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::devices {

// One pass at the clock's instant: for each such device, its mark and its "device.offline"
// activity row on one transaction, then `publish` of "device.offline". A failed read skips the
// pass; a failed mark reports that device nothing until the next pass.
using Publish = std::function<void(std::string, nlohmann::json)>;

void run_device_offline_watch(db::Pool& pool, const Clock& clock, const Publish& publish);

}  // namespace zel::devices
