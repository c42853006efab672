#pragma once

namespace zel::platform {

// Replaces the running program by a new start of the same executable with the same
// arguments. Every descriptor is closed on the way (the LAN listener, the database files),
// so the new start can bind the port and open the database as a first start does.
// Returns only by throwing std::system_error.
[[noreturn]] void restart_process();

}  // namespace zel::platform
