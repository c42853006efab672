#pragma once

#include <cstdint>
#include <memory>

#include "shell/shell.hpp"

namespace zel::shell {

// Whether this build carries the desktop shell (GTK + WebKitGTK).
bool desktop_shell_built();

// The desktop shell unless --headless was given, no display is set (DISPLAY and
// WAYLAND_DISPLAY both empty) or the build has none.
bool use_desktop_shell(bool headless_requested, const char* display, const char* wayland_display, bool built);

// The shell chosen from the command line and the environment. Throws when the desktop shell
// was chosen but cannot be built.
std::shared_ptr<Shell> make_shell(bool headless_requested, std::uint16_t lan_port);

}  // namespace zel::shell
