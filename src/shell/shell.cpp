/*
 * Swaps the splash for the main window, focused only once shown.
 */
#include "shell/shell.hpp"

namespace zel::shell {

void show_main_window(Shell& shell) {
  shell.close_window(kSplashWindow);
  if (shell.show_window(kMainWindow)) shell.focus_window(kMainWindow);
}

}  // namespace zel::shell
