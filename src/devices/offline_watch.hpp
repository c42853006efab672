#pragma once
// The watch over staff devices that fell silent: every device with a user whose last request
// is two minutes old or older is reported once, until its next request clears the mark.

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "ws/event_hub.hpp"

namespace zel::devices {

// One pass at the clock's instant: for each such device, its mark and its "device.offline"
// activity row on one transaction, then the event "device.offline". A failed read skips the
// pass; a failed mark reports that device nothing until the next pass.
void run_device_offline_watch(db::Pool& pool, const Clock& clock, ws::EventHub& events);

}  // namespace zel::devices
