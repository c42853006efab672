#include "shell/make_shell.hpp"

#include <cstdlib>

#include "shell/headless/headless_shell.hpp"
#ifdef ZEL_DAVUD_DESKTOP
#include "shell/gtk/gtk_shell.hpp"
#endif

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

bool use_desktop_shell(bool headless_requested, const char* display, const char* wayland_display, bool built) {
  return built && !headless_requested && (is_set(display) || is_set(wayland_display));
}

std::shared_ptr<Shell> make_shell([[maybe_unused]] bool headless_requested, [[maybe_unused]] std::uint16_t lan_port) {
#ifdef ZEL_DAVUD_DESKTOP
  if (use_desktop_shell(headless_requested, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), true)) {
    return std::make_shared<gtk::GtkShell>(gtk::GtkShellOptions{lan_port});
  }
#endif
  return std::make_shared<headless::HeadlessShell>();
}

}  // namespace zel::shell
