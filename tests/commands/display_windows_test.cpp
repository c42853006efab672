/*
 * Runs the monitor and display window commands of the program's own table against a recording
 * shell, which notes window operations as text. A test sets the shell's monitor list, sends calls
 * through the dispatcher, and compares the replies and, for windows, the noted operations in
 * order. The state is registered in SetUp because opening a window needs the server's port for the
 * page address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/dispatch.hpp"
#include "support/recording_shell.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DisplayWindowCommands : public ::testing::Test {
 protected:
  // The value, or the text the call was rejected with as {"error": text}.
  json call(const std::string& name, json args = json::object()) {
    // The promise is shared because both callbacks hold it, and a late reply may still arrive
    // after the wait below has given up and this function has returned.
    auto done = std::make_shared<std::promise<json>>();
    auto reply = done->get_future();
    dispatcher.dispatch({name, std::move(args), [done](json value) { done->set_value(std::move(value)); },
                         [done](std::string error) {
                           done->set_value({{"error", error}});
                         }});
    // A lost reply becomes a text that matches no expected value, so the test fails instead of
    // hanging.
    if (reply.wait_for(30s) != std::future_status::ready) return "no reply";
    return reply.get();
  }

  void SetUp() override {
    AppState state;
    // This port reappears in each page address expected below.
    state.lan_port = 4180;
    dispatcher.register_state(state);
  }

  test::RecordingShell app;
  http::WorkPool workers{2};
  commands::Dispatcher dispatcher{workers, app};
};

// Physical pixels as listed; the primary is told by its position, a nameless monitor by its index.
TEST_F(DisplayWindowCommands, ListsTheMainWindowsMonitors) {
  // The number after the monitors is the index of the primary. In the second case it is unknown,
  // so is_primary is false even though the monitor sits at 0,0. The nameless monitor at index 1 is
  // listed as "Ecran 1".
  const std::vector<std::pair<shell::MonitorList, json>> cases = {
      {{{{"DP-1", 0, 0, 2560, 1440}, {std::nullopt, 2560, 0, 1920, 1080}}, 0},
       json::parse(R"([{"index":0,"name":"DP-1","width":2560,"height":1440,"x":0,"y":0,"is_primary":true},
                       {"index":1,"name":"Ecran 1","width":1920,"height":1080,"x":2560,"y":0,"is_primary":false}])")},
      {{{{"HDMI-1", 0, 0, 1280, 720}}, std::nullopt},
       json::parse(R"([{"index":0,"name":"HDMI-1","width":1280,"height":720,"x":0,"y":0,"is_primary":false}])")},
  };
  for (const auto& [monitors, expected] : cases) {
    SCOPED_TRACE(expected.dump());
    app.monitor_list = monitors;
    EXPECT_EQ(call("list_monitors"), expected);
  }
}

TEST_F(DisplayWindowCommands, OpensReplacesAndClosesAScreensWindow) {
  app.monitor_list = shell::MonitorList{{{"DP-1", 0, 0, 1920, 1080}, {"DP-2", 1920, 0, 1920, 1080}}, 0};
  // With two monitors the valid indexes are 0 and 1, so 2 is the first one refused. The refusal
  // comes before any window is touched, hence no operations.
  EXPECT_EQ(call("start_display_window", {{"screenId", "s1"}, {"monitorIndex", 2}}),
            json({{"error", "ecran introuvable"}}));
  EXPECT_TRUE(app.operations().empty());

  EXPECT_EQ(call("start_display_window", {{"screenId", "s1"}, {"monitorIndex", 1}}), nullptr);
  // The screen already has a window, so this call closes it and opens another on monitor 0: two
  // operations for one call.
  EXPECT_EQ(call("start_display_window", {{"screenId", "s1"}, {"monitorIndex", 0}}), nullptr);
  // An id that is no plain segment stays one segment of the page's path.
  EXPECT_EQ(call("start_display_window", {{"screenId", "../x?y"}, {"monitorIndex", 0}}), nullptr);
  EXPECT_EQ(call("stop_display_window", {{"screenId", "s1"}}), nullptr);
  // Stopping a screen that has no window succeeds and leaves no operation in the list.
  EXPECT_EQ(call("stop_display_window", {{"screenId", "never"}}), nullptr);
  // The number at the end of an "open" entry is the monitor index. The window's label keeps the id
  // as sent, while in the path "/" becomes %2F and "?" becomes %3F, so "../x?y" cannot leave
  // /display/run/ or start a query.
  EXPECT_EQ(app.operations(), (std::vector<std::string>{
                                  "open display-s1 http://127.0.0.1:4180/display/run/s1 1",
                                  "close display-s1",
                                  "open display-s1 http://127.0.0.1:4180/display/run/s1 0",
                                  "open display-../x?y http://127.0.0.1:4180/display/run/..%2Fx%3Fy 0",
                                  "close display-s1",
                              }));
}

}  // namespace
}  // namespace zel
