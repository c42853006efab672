/*
 * Covers the choice between the desktop and the headless shell, then the life of the headless one.
 * The choice is tested first as a pure function of its inputs, then through make_shell, including
 * the fallback when the desktop module does not load. The headless tests run the real loop, which
 * blocks until a signal or a call to quit, so a fault there would show as a test that hangs.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "shell/headless/headless_shell.hpp"
#include "shell/make_shell.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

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
  // Either display variable is enough, but an empty one counts as unset. The flag and a build
  // without the desktop each override a display that is present.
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
  const test::TempDir dir;
  // The temporary pointer lives until the end of the full expression, so the cast result may be
  // compared here but not kept.
  EXPECT_NE(dynamic_cast<shell::headless::HeadlessShell*>(shell::make_shell(true, 4180, dir.path()).get()), nullptr);
}

TEST(ShellChoice, ADesktopModuleThatCannotBeLoadedLeavesTheProgramHeadlessWithAWarning) {
  test::TempDir dir;
  // A file that exists but is no library fails for another reason than a missing one; both must
  // end the same way.
  std::ofstream(dir.path() / "text.so") << "not a library";
  Dl_info sqlite{};
  // Finds the file that holds a known SQLite function. It is a real binary that lacks the entry
  // point, so the failure comes when looking up the symbol.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &sqlite), 0);
  struct Case {
    const char* name;
    std::filesystem::path module;
  };
  const std::vector<Case> cases = {
      {"missing", dir.path() / shell::gtk::kModuleFile},
      {"not a library", dir.path() / "text.so"},
      {"a library without the entry", sqlite.dli_fname},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps the count to that one load.
    test::LogCapture logs;
    EXPECT_EQ(shell::load_desktop_shell(c.module, shell::desktop_shell_options(4180, dir.path())), nullptr);
    EXPECT_EQ(logs.count_starting_with("module du bureau indisponible (" + c.module.string() + "): "), 1u);
  }

  // With a display set and no flag, only the build decides. Where the desktop is built, the
  // missing module is tried and logs one warning; elsewhere no load is attempted and nothing is
  // logged.
  test::ScopedEnv display("DISPLAY", ":0");
  test::LogCapture logs;
  const auto chosen = shell::make_shell(false, 4180, dir.path(), dir.path() / shell::gtk::kModuleFile);
  EXPECT_NE(dynamic_cast<shell::headless::HeadlessShell*>(chosen.get()), nullptr);
  EXPECT_EQ(logs.count_starting_with("module du bureau indisponible ("), shell::desktop_shell_built() ? 1u : 0u);
}

TEST(HeadlessShell, RunsTheSetupThenWaitsForATerminationSignal) {
  shell::headless::HeadlessShell headless;
  bool set_up = false;
  // The signal is sent from inside the loop, once the shell listens for it.
  headless.run([&] {
    set_up = true;
    // If the shell were not listening yet, the default action of SIGTERM would end the whole test
    // process.
    std::raise(SIGTERM);
  });
  EXPECT_TRUE(set_up);
}

TEST(HeadlessShell, QuitEndsTheLoopFromAnotherThreadAndWindowsAreNeverFound) {
  shell::headless::HeadlessShell headless;
  std::thread stopper;
  // The thread may call quit before or after the loop starts waiting, and run must return either
  // way. The thread object lives outside the callback so that it can be joined once run is over.
  headless.run([&] { stopper = std::thread([&] { headless.quit(); }); });
  stopper.join();
  EXPECT_FALSE(headless.has_window(shell::kMainWindow));
  EXPECT_FALSE(headless.show_window(shell::kMainWindow));
  EXPECT_EQ(headless.monitors(shell::kMainWindow), std::nullopt);
  // Opening a window reports success although none is created, so callers need no special case for
  // a headless run.
  EXPECT_TRUE(headless.open_window({"display-1", "http://127.0.0.1:4180/display/run/1", 0, true}));
  shell::show_main_window(headless);  // nothing to show, and nothing fails
}

}  // namespace
}  // namespace zel
