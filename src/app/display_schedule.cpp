/*
 * Runs one pass of the display scheduler on the desktop shell's windows. The scheduler sees only
 * its own Windows interface; ShellWindows implements it by passing each call to the shell.
 */
#include "app/display_schedule.hpp"

#include "display_scheduler/scheduler.hpp"
#include "shell/display_windows.hpp"

namespace zel {
namespace {

// Holds the shell by reference, so it must not outlive it; run_display_schedule makes one for each
// pass.
class ShellWindows final : public display_scheduler::Windows {
 public:
  ShellWindows(shell::Shell& app, std::uint16_t port) : app_(app), port_(port) {}

  // The shell knows windows by label, so the screen's id is translated first.
  bool has_window(const std::string& screen_id) override {
    return app_.has_window(shell::display_window_label(screen_id));
  }
  std::variant<std::size_t, std::string> find_monitor(const std::string& monitor_name) override {
    return shell::find_monitor_index(app_, monitor_name);
  }
  std::optional<std::string> open(const std::string& screen_id, std::size_t monitor_index) override {
    return shell::open_display_window(app_, port_, screen_id, monitor_index);
  }
  void close(const std::string& screen_id) override { shell::close_display_window(app_, screen_id); }

 private:
  shell::Shell& app_;
  std::uint16_t port_;
};

}  // namespace

void run_display_schedule(const AppState& state) {
  // The handle is tested first, since the second test goes through it.
  if (!state.app_handle || !state.app_handle->has_window(shell::kMainWindow)) return;
  ShellWindows windows(*state.app_handle, state.lan_port);
  display_scheduler::run_pass(*state.pool, *state.clock, *state.events, &windows);
}

}  // namespace zel
