#pragma once
// A shell with the two interface windows and no display: it keeps the order of the window
// operations asked of it, for tests of the start-up and the commands. Given monitors, it opens
// windows on them (recorded as "open LABEL URL MONITOR").

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace zel::test {

class RecordingShell final : public shell::Shell {
 public:
  // Called as "main" is shown, before it is recorded.
  std::function<void()> on_show_main;
  // The monitors every window sees; none (no listing) while unset.
  std::optional<shell::MonitorList> monitor_list;

  void set_command_handler(shell::CommandHandler) override {}
  void run(std::function<void()> on_setup) override { on_setup(); }
  void quit() override {}

  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
  }
  bool show_window(const std::string& label) override {
    if (label == shell::kMainWindow && on_show_main) on_show_main();
    return record("show", label);
  }
  bool focus_window(const std::string& label) override { return record("focus", label); }
  bool close_window(const std::string& label) override {
    const bool found = record("close", label);
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    return found;
  }
  std::optional<shell::MonitorList> monitors(const std::string& label) override {
    std::lock_guard lock(mutex_);
    if (windows_.count(label) == 0) return std::nullopt;
    return monitor_list;
  }
  std::optional<std::string> open_window(const shell::WindowRequest& request) override {
    std::lock_guard lock(mutex_);
    if (!monitor_list) return "pas de fenetre";
    if (request.monitor >= monitor_list->monitors.size()) return "ecran introuvable";
    windows_.insert(request.label);
    operations_.push_back("open " + request.label + " " + request.url + " " + std::to_string(request.monitor));
    return std::nullopt;
  }
  void set_lan_server(const shell::LanServerState& state) override {
    std::lock_guard lock(mutex_);
    operations_.push_back("lan " + state.to_json().dump());
  }
  // A window lost as in a restart: gone without any operation recorded.
  void forget_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }

  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
  }

 private:
  bool record(const char* what, const std::string& label) {
    std::lock_guard lock(mutex_);
    const bool found = windows_.count(label) > 0;
    if (found) operations_.push_back(std::string(what) + " " + label);
    return found;
  }

  mutable std::mutex mutex_;
  std::set<std::string> windows_{shell::kMainWindow, shell::kSplashWindow};
  std::vector<std::string> operations_;
};

}  // namespace zel::test
