#pragma once

#include <boost/asio/io_context.hpp>

#include "shell/shell.hpp"

namespace zel::shell::headless {

// For servers, CI and --headless: no windows at all. The event loop runs until SIGINT,
// SIGTERM or quit().
class HeadlessShell final : public Shell {
 public:
  void set_command_handler(CommandHandler) override {}
  void run(std::function<void()> on_setup) override;
  void quit() override { io_.stop(); }

  bool has_window(const std::string&) override { return false; }
  bool show_window(const std::string&) override { return false; }
  bool focus_window(const std::string&) override { return false; }
  bool close_window(const std::string&) override { return false; }
  std::optional<MonitorList> monitors(const std::string&) override { return std::nullopt; }
  std::optional<std::string> open_window(const WindowRequest&) override;
  void set_lan_server(const LanServerState&) override {}

 private:
  boost::asio::io_context io_;
};

}  // namespace zel::shell::headless
