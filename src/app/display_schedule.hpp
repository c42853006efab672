#pragma once

#include "state/app_state.hpp"

namespace zel {

// One pass of the display schedule on the program's windows: nothing without the desktop
// shell or its main window (headless).
void run_display_schedule(const AppState& state);

}  // namespace zel
