#pragma once
// The watch over staff devices that fell silent: every device with a user whose last request
// is two minutes old or older is reported once, until its next request clears the mark.

#include "events/env.hpp"

namespace zel::devices {

// One pass at the clock's instant: for each such device, its mark and its "device.offline"
// activity row on one transaction, which announces "device.offline". A failed read skips the
// pass; a failed mark reports that device nothing until the next pass.
void run_device_offline_watch(const events::Env& env);

}  // namespace zel::devices
