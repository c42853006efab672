/*
 * Checks how the kind of shell is chosen, and that the headless one runs its setup and then blocks
 * until a termination signal or quit() ends the loop.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "shell/headless/headless_shell.hpp"
#include "shell/make_shell.hpp"

namespace zel {
namespace {

TEST(ShellChoice, HeadlessWhenAskedWithoutDisplayOrWithoutTheDesktopBuild) {
  struct Case {
    bool headless_flag;
    const char* display;
    const char* wayland;
    bool built;
    bool desktop;
  };
  // An empty display variable counts as unset, and the flag or a build without the desktop wins
  // over any display.
  const std::vector<Case> cases = {
      {false, ":0", nullptr, true, true},     {false, nullptr, "wayland-0", true, true},
      {false, ":0", "wayland-0", true, true}, {true, ":0", "wayland-0", true, false},
      {false, nullptr, nullptr, true, false}, {false, "", "", true, false},
      {false, ":0", nullptr, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::use_desktop_shell(c.headless_flag, c.display, c.wayland, c.built), c.desktop)
        << c.headless_flag << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
        << c.built;
  }
  EXPECT_NE(dynamic_cast<shell::headless::HeadlessShell*>(shell::make_shell(true, 4180).get()), nullptr);
}

TEST(HeadlessShell, RunsTheSetupThenWaitsForATerminationSignal) {
  shell::headless::HeadlessShell headless;
  bool set_up = false;
  // The signal is sent from inside the loop, once the shell listens for it.
  headless.run([&] {
    set_up = true;
    std::raise(SIGTERM);
  });
  // Reaching this line also shows that SIGTERM ended run() and not the process.
  EXPECT_TRUE(set_up);
}

TEST(HeadlessShell, QuitEndsTheLoopFromAnotherThreadAndWindowsAreNeverFound) {
  shell::headless::HeadlessShell headless;
  std::thread stopper;
  // The thread starts inside the setup, so quit() may come before the loop waits and must still
  // end it. It is joined after run() returns.
  headless.run([&] { stopper = std::thread([&] { headless.quit(); }); });
  stopper.join();
  EXPECT_FALSE(headless.has_window(shell::kMainWindow));
  EXPECT_FALSE(headless.show_window(shell::kMainWindow));
  EXPECT_EQ(headless.monitors(shell::kMainWindow), std::nullopt);
  // Opening reports success although no window exists, so callers need no headless case.
  EXPECT_TRUE(headless.open_window({"display-1", "http://127.0.0.1:4180/display/run/1", 0, true}));
  shell::show_main_window(headless);  // nothing to show, and nothing fails
}

}  // namespace
}  // namespace zel
