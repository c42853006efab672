/*
 * Runs single passes of the display schedule by hand, at a fixed time and on a recording shell,
 * and checks the four places a pass leaves traces: the screen's row, the shell's windows, the
 * events and the activity log. A pass takes the screens whose start or stop is the current minute
 * and opens or closes their window. The tests also cover a monitor that cannot be found and a
 * missing shell, where the row must stay as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/display_schedule.hpp"
#include "display/screens/fixture.hpp"
#include "display_scheduler/scheduler.hpp"
#include "support/local_zone.hpp"
#include "support/log_capture.hpp"
#include "support/recording_shell.hpp"

namespace zel {
namespace {

// Passes at 12:00 local time, on a shell whose main window sees two monitors.
class SchedulePass : public test::ScreenFixture {
 protected:
  void SetUp() override {
    // DP-2 is at index 1 of this list, which is the number at the end of the expected "open
    // display-s" operations.
    shell->monitor_list = shell::MonitorList{{{"DP-1", 0, 0, 1920, 1080}, {"DP-2", 1920, 0, 1920, 1080}}, 0};
    state.app_handle = shell;
    playlist("p");
    // events() hands over what has arrived since its last call, so this one discards anything the
    // setup caused.
    events();
  }
  // A scheduled screen on monitor DP-2.
  void scheduled(const std::string& id, const std::string& status, const std::string& start, const std::string& stop,
                 const std::string& playlist_id = "'p'", int paused = 0) {
    // start, stop and playlist_id are pasted in as SQL, so a caller writes "'12:00'" with its
    // quotes or a bare NULL. The id, status and paused are bound to the three question marks, in
    // that order.
    sql("INSERT INTO display_screens (id, monitor_name, label, playlist_id, status, paused, schedule_enabled, "
        "auto_start_time, auto_stop_time, created_at, updated_at) VALUES (?, 'DP-2', 'Ecran " +
            id + "', " + playlist_id + ", ?, ?, 1, " + start + ", " + stop + ", 't0', 't0')",
        id, status, paused);
  }
  // Status, paused flag, content and updated_at as one text. A row the pass did not touch still
  // ends in "t0".
  std::string row(const std::string& id) {
    return sql_text(
        "SELECT status || '|' || paused || '|' || COALESCE(current_content_id, 'NULL') || '|' || updated_at "
        "FROM display_screens WHERE id = ?",
        id);
  }
  std::vector<std::string> activity() {
    return rows("SELECT action || '|' || detail || '|' || COALESCE(user_id, 'NULL') FROM activity_log ORDER BY rowid");
  }

  // With the local zone set to UTC, the clock's 12:00 UTC is also 12:00 local time, on whatever
  // machine the test runs.
  test::LocalZone zone{"UTC"};
  std::shared_ptr<test::RecordingShell> shell = std::make_shared<test::RecordingShell>();
  // The fixture's own AppState: SetUp puts the shell in this one, while the state held by the
  // server stays without it.
  AppState state = server.state();
};

constexpr const char* kPassNow = "2026-03-07T12:00:00+00:00";
const std::string kUrl = "http://127.0.0.1:4180/display/run/";

TEST_F(SchedulePass, StartsAndStopsTheScreensWhoseMinuteHasCome) {
  struct Case {
    std::string name;
    std::string status;
    std::string start;
    std::string stop;
    std::string playlist_id;
    int paused;
    bool window;  // the playing screen has its window
    std::string after;
    std::vector<std::string> operations;
    std::vector<std::string> events;
  };
  const std::string started = R"({"event":"display.playback.started","table_id":null,"data":{"screen_id":"s"}})";
  const std::string stopped = R"({"event":"display.playback.stopped","table_id":null,"data":{"screen_id":"s"}})";
  const std::string now = kPassNow;
  // A start needs a playlist and keeps the content and the paused flag. A stop needs no playlist,
  // clears the content and also keeps the flag. With start and stop both at 12:00 the screen
  // changes over once: stopped becomes playing, playing becomes stopped. A start that is already
  // past, such as '7:30', is not caught up at 12:00.
  const std::vector<Case> cases = {
      {"start keeps paused",
       "arrete",
       "'12:00'",
       "'22:00'",
       "'p'",
       1,
       false,
       "diffusion|1|c|" + now,
       {"open display-s " + kUrl + "s 1"},
       {started}},
      {"one-digit hour", "arrete", "'7:30'", "NULL", "'p'", 0, false, "arrete|0|c|t0", {}, {}},
      {"no playlist", "arrete", "'12:00'", "NULL", "NULL", 0, false, "arrete|0|c|t0", {}, {}},
      {"stop without playlist",
       "diffusion",
       "NULL",
       "'12:00'",
       "NULL",
       1,
       true,
       "arrete|1|NULL|" + now,
       {"close display-s"},
       {stopped}},
      {"playing at its start", "diffusion", "'12:00'", "NULL", "'p'", 0, true, "diffusion|0|c|t0", {}, {}},
      {"same start and stop, stopped",
       "arrete",
       "'12:00'",
       "'12:00'",
       "'p'",
       0,
       false,
       "diffusion|0|c|" + now,
       {"open display-s " + kUrl + "s 1"},
       {started}},
      {"same start and stop, playing",
       "diffusion",
       "'12:00'",
       "'12:00'",
       "'p'",
       0,
       true,
       "arrete|0|NULL|" + now,
       {"close display-s"},
       {stopped}},
      // No window outlives a restart: a screen still marked playing is started again.
      {"window lost in a restart",
       "diffusion",
       "'12:00'",
       "NULL",
       "'p'",
       0,
       false,
       "diffusion|0|c|" + now,
       {"open display-s " + kUrl + "s 1"},
       {started}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM display_screens; DELETE FROM activity_log");
    scheduled("s", c.status, c.start, c.stop, c.playlist_id, c.paused);
    // Content is set in every case, so a start that keeps it ("c") can be told from a stop that
    // clears it ("NULL").
    sql("UPDATE display_screens SET current_content_id = 'c'");
    // The shell lives through the whole loop, so the window an earlier case opened must go before
    // this one begins.
    shell->forget_window("display-s");
    if (c.window) {
      // open_window returns something that tests false when the window was opened.
      ASSERT_FALSE(shell->open_window({.label = "display-s", .url = "u", .monitor = 1}));
    }
    // The shell's record grows from case to case. Its length is taken after the window above is
    // opened, so just the operations of the pass are compared.
    const auto before = shell->operations().size();
    run_display_schedule(state);
    EXPECT_EQ(row("s"), c.after);
    const auto all = shell->operations();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.operations);
    EXPECT_EQ(events(), c.events);
    // Each start or stop leaves one activity row beside its event, and a pass with nothing to do
    // leaves neither.
    EXPECT_EQ(activity().size(), c.events.size());
  }
  // The last case's row: no user, the label marked as the schedule's.
  EXPECT_EQ(activity(), std::vector<std::string>{"display.playback_started|Ecran s (programme)|NULL"});
}

TEST_F(SchedulePass, AMissingMonitorIsAWarningAndTheNextPassTriesAgain) {
  test::LogCapture log({display_scheduler::kLogTarget});
  scheduled("s", "arrete", "'12:00'", "NULL");
  // HDMI-9 is not among the shell's two monitors, so the start fails although its minute has come.
  sql("UPDATE display_screens SET monitor_name = 'HDMI-9'");
  // The clock stands still between the passes. The failed start left the row at 'arrete', so the
  // second pass finds it due again and warns again: two passes, two equal messages.
  for (int pass = 0; pass < 2; ++pass) run_display_schedule(state);
  EXPECT_EQ(row("s"), "arrete|0|NULL|t0");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "0");
  std::vector<std::string> warnings;
  for (const auto& record : log.records()) {
    if (record.level == spdlog::level::warn) warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>(
                2, "Demarrage programme de l'ecran Ecran s echoue: ecran non detecte (relancez la detection)")));
}

// Without the shell, or without its main window, nothing is read: a table that cannot be read
// would otherwise end the pass with an error.
TEST_F(SchedulePass, WithoutTheDesktopShellNothingIsRead) {
  scheduled("s", "arrete", "'12:00'", "NULL");
  sql("ALTER TABLE display_screens RENAME TO display_screens_away");
  // The server's own state was not given the shell in SetUp, which makes it the case without a
  // desktop.
  auto headless = server.state();
  EXPECT_NO_THROW(run_display_schedule(headless));
  // From here on the shell is present but has no main window to ask for monitors.
  shell->close_window(shell::kMainWindow);
  EXPECT_NO_THROW(run_display_schedule(state));
  // The same rule one level down: run_pass accepts a null shell itself.
  EXPECT_NO_THROW(display_scheduler::run_pass(*state.pool, *state.clock, *state.events, nullptr));
  // The table needs its name back before row() can read it.
  sql("ALTER TABLE display_screens_away RENAME TO display_screens");
  EXPECT_EQ(row("s"), "arrete|0|NULL|t0");
}

}  // namespace
}  // namespace zel
