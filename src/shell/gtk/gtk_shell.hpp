#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "shell/gtk/module.hpp"
#include "shell/shell.hpp"

namespace zel::shell::gtk {

// What a script run in a window's page gave: its value as JSON text, or the error's text.
struct ScriptOutcome {
  bool ok = false;
  std::string text;
};

// GTK 3 + WebKitGTK. Windows "splashscreen" (shown at launch) and "main" (hidden until asked)
// show the embedded interface through the "zel" scheme and carry the command channel.
// Constructed and run on the main thread.
class GtkShell final : public Shell {
 public:
  // Throws std::runtime_error when GTK cannot open the display.
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) override;
  void run(std::function<void()> on_setup) override;
  void quit() override;

  bool has_window(const std::string& label) override;
  bool show_window(const std::string& label) override;
  bool focus_window(const std::string& label) override;
  bool close_window(const std::string& label) override;
  std::optional<MonitorList> monitors(const std::string& window_label) override;
  std::optional<std::string> open_window(const WindowRequest& request) override;
  void set_lan_server(const LanServerState& state) override;

  bool is_window_visible(const std::string& label);
  // The title the window manager shows; empty when none is set.
  std::string window_title(const std::string& label);
  // Runs `body` as an async function in the window's page, from any thread.
  std::future<ScriptOutcome> run_script(const std::string& label, std::string body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::shell::gtk
