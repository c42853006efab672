/*
 * Picks the shell at start-up: the build, the command line and the environment decide whether the
 * desktop module is tried, and the headless shell is the fallback.
 */
#include "shell/make_shell.hpp"

#include <cstdlib>

#include "shell/headless/headless_shell.hpp"

namespace zel::shell {
namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

bool desktop_shell_built() {
#ifdef ZEL_DAVUD_DESKTOP
  return true;
#else
  return false;
#endif
}

// One display variable is enough: with DISPLAY empty and WAYLAND_DISPLAY "wayland-0", a built
// desktop is chosen unless headless was requested.
bool use_desktop_shell(bool headless_requested, const char* display, const char* wayland_display, bool built) {
  return built && !headless_requested && (is_set(display) || is_set(wayland_display));
}

std::shared_ptr<Shell> make_shell(bool headless_requested, std::uint16_t lan_port,
                                  const std::filesystem::path& data_dir, const std::filesystem::path& module) {
  if (use_desktop_shell(headless_requested, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                        desktop_shell_built())) {
    // A null result falls through to the headless shell; an exception reaches the caller.
    if (auto desktop = load_desktop_shell(module, desktop_shell_options(lan_port, data_dir))) return desktop;
  }
  return std::make_shared<headless::HeadlessShell>();
}

}  // namespace zel::shell
