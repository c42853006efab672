#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "shell/desktop_module.hpp"
#include "shell/shell.hpp"

namespace zel::shell {

// Whether this build made the desktop module (GTK + WebKitGTK).
bool desktop_shell_built();

// The desktop shell unless --headless was given, no display is set (DISPLAY and
// WAYLAND_DISPLAY both empty) or the build has none.
bool use_desktop_shell(bool headless_requested, const char* display, const char* wayland_display, bool built);

// The shell chosen from the command line and the environment: the desktop shell from its
// module, else, also when the module cannot be loaded, the headless one. Throws when the
// desktop shell was chosen but cannot be built.
std::shared_ptr<Shell> make_shell(bool headless_requested, std::uint16_t lan_port,
                                  const std::filesystem::path& data_dir,
                                  const std::filesystem::path& module = desktop_module_path());

}  // namespace zel::shell
