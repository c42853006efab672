#pragma once
// The desktop shell as the program sees it: windows by label, monitors, the command channel
// from the interface to native code, and the event loop that owns the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::shell {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kSplashWindow = "splashscreen";

// One monitor as the system lists it; sizes and positions in physical pixels.
struct Monitor {
  std::optional<std::string> name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MonitorList {
  std::vector<Monitor> monitors;  // in the system's order
  std::optional<std::size_t> primary;
};

// A window that shows a page of the LAN server (a display screen), placed on one monitor.
struct WindowRequest {
  std::string label;
  std::string url;
  std::size_t monitor = 0;
  bool fullscreen = true;
};

// One call from the interface. `resolve` and `reject` may be called from any thread, once.
struct CommandCall {
  std::string name;
  nlohmann::json args;
  std::function<void(nlohmann::json)> resolve;
  std::function<void(std::string)> reject;
};

// Whether the program's own LAN server serves, as its windows show it: only the program knows,
// since another program may answer on the same port.
struct LanServerState {
  enum class Phase { Starting, Listening, Stopped };
  Phase phase = Phase::Starting;
  std::uint16_t port = 0;
  std::string reason;  // why it stopped or never started

  // {"state": "starting" | "listening" | "stopped", "port", "reason"}, as the pages read it.
  nlohmann::json to_json() const {
    static constexpr const char* kPhases[] = {"starting", "listening", "stopped"};
    return {{"state", kPhases[static_cast<int>(phase)]}, {"port", port}, {"reason", reason}};
  }
};

// Answers whether the name is a command; a handled call is answered later through its callbacks.
using CommandHandler = std::function<bool(CommandCall)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Before run(): the handler of every command call from the program's own windows.
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Runs the event loop on the calling thread; `on_setup` runs once inside it, first.
  // Returns when the loop ends.
  virtual void run(std::function<void()> on_setup) = 0;
  // Ends the event loop; callable from any thread.
  virtual void quit() = 0;

  // Window operations may be asked for from any thread: they are carried out on the loop's
  // thread and answer false when no window has that label (or the loop has ended).
  virtual bool has_window(const std::string& label) = 0;
  virtual bool show_window(const std::string& label) = 0;
  virtual bool focus_window(const std::string& label) = 0;
  virtual bool close_window(const std::string& label) = 0;
  // The monitors that the window sees; nullopt when it does not exist.
  virtual std::optional<MonitorList> monitors(const std::string& window_label) = 0;
  // Opens the window, replacing one of the same label; the error text when it cannot.
  virtual std::optional<std::string> open_window(const WindowRequest& request) = 0;
  // Tells the interface windows, those open and those opened later; callable from any thread.
  virtual void set_lan_server(const LanServerState& state) = 0;
};

// Closes the splash window and shows and focuses the main window, whichever of them exists.
void show_main_window(Shell& shell);

}  // namespace zel::shell
