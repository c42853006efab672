#pragma once

namespace zel::platform {

// Maps the program's own code in one call, instead of by a page fault per 64 KB of it as it
// first runs: on a virtual machine a fault costs tens of microseconds, and a start takes some
// fifty of them in the program's code alone. Kernels before 5.14 ignore the call.
void map_program_code();

}  // namespace zel::platform
