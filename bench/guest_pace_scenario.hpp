#pragma once
// A table guest's minute of the largest orders the server accepts, every text at its bound, on a
// server of its own: the data folder's growth, the public menu and boards' sizes, and the
// resident memory while 32 readers poll the public boards.

#include <chrono>

namespace zel::bench {

void guest_pace_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
