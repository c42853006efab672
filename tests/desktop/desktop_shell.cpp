// The desktop build as a person meets it: GTK windows, the embedded interface, and the command
// channel driven from the pages themselves.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "db/statement.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/headless/headless_shell.hpp"
#include "shell/make_shell.hpp"
#include "support/floor.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::gtk::GtkShell;

constexpr auto kPatience = 60s;

std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool display_available() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The program's pieces around a GTK shell, as run() composes them.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_available()) GTEST_SKIP() << "no display (CTest runs these checks under xvfb-run)";
    shell = std::make_shared<GtkShell>(shell::desktop_shell_options(port, dir.path()));
    commands = std::make_unique<commands::Dispatcher>(runtime.blocking(), *shell);
    shell->set_command_handler([this](shell::CommandCall call) { return commands->dispatch(std::move(call)); });
  }

  void TearDown() override {
    runtime.stop();
    started.reset();
  }

  // Runs the shell's loop here, on the main thread, and `steps` beside it; the loop ends
  // when the steps are done.
  void drive(const std::function<void()>& steps) {
    std::thread driver;
    shell->run([&] {
      driver = std::thread([&] {
        steps();
        shell->quit();
      });
    });
    driver.join();
  }

  void start_up() {
    runtime.blocking().post([this] {
      started = run_startup(runtime, shell, *commands,
                            StartupPlan{.data_dir = dir.path(), .address = "127.0.0.1", .port = port, .loops = {}});
      up.set_value();
    });
  }

  // The state of a start-up that succeeded, once it has ended.
  const AppState& started_state() {
    if (up_seen.wait_for(kPatience) != std::future_status::ready) throw std::runtime_error("start-up never ended");
    return started.value().state.value();
  }

  // The value of a script run in the page as an async function body, as JSON.
  json script(const std::string& label, const std::string& body) {
    auto outcome = shell->run_script(label, body);
    if (outcome.wait_for(kPatience) != std::future_status::ready) return "no answer";
    const auto result = outcome.get();
    return result.ok ? json::parse(result.text) : json{{"script error", result.text}};
  }

  bool page_ready(const std::string& label) {
    return script(label, "return document.readyState === 'complete' && typeof window.zelDesktop === 'object';") ==
           json(true);
  }

  // A command invoked from the page: {"ok": true, "value": ...} or {"ok": false, "error": text}.
  json invoke(const std::string& label, const std::string& name, const json& args = json::object()) {
    return script(label, "try {\n  return {ok: true, value: await window.zelDesktop.invoke(" + json(name).dump() +
                             ", " + args.dump() + ")};\n} catch (e) {\n  return {ok: false, error: String(e)};\n}");
  }

  static json refused(const std::string& error) { return {{"ok", false}, {"error", error}}; }

  // A screen on a looping playlist of one content, which `insert_content` writes with that id.
  static void screen_playing(db::Database& db, const std::string& screen_id, const std::string& content_id,
                             const std::string& insert_content) {
    db::exec(db, insert_content.c_str());
    db::exec(db, "INSERT INTO display_playlists (id, name, created_at, updated_at) VALUES ('p', 'Salle', 't0', 't0')");
    db::exec(db, "INSERT INTO display_playlist_items (id, playlist_id, content_id, sort_order) VALUES ('i', 'p', ?, 0)",
             content_id);
    db::exec(db,
             "INSERT INTO display_screens (id, monitor_name, label, playlist_id, status, created_at, updated_at) "
             "VALUES (?, 'Ecran 0', 'Salle', 'p', 'diffusion', 't0', 't0')",
             screen_id);
  }

  test::TempDir dir;
  test::LogCapture logs;
  std::uint16_t port = free_loopback_port();
  std::shared_ptr<GtkShell> shell;
  Runtime runtime{2, 4};
  std::unique_ptr<commands::Dispatcher> commands;
  std::optional<Started> started;
  std::promise<void> up;
  std::future<void> up_seen = up.get_future();
};

TEST_F(Desktop, SplashThenMainWindowWithTheCommandChannel) {
  drive([&] {
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kSplashWindow); }));
    EXPECT_TRUE(shell->is_window_visible(shell::kSplashWindow));
    EXPECT_FALSE(shell->is_window_visible(shell::kMainWindow));
    EXPECT_EQ(shell->window_title(shell::kMainWindow), "Mirvo");
    EXPECT_EQ(shell->window_title(shell::kSplashWindow), "");

    // Before the start-up has ended the state is not there for the commands.
    EXPECT_EQ(invoke(shell::kSplashWindow, "list_backups"),
              refused("etat de l'application indisponible pour la commande list_backups"));
    EXPECT_EQ(invoke(shell::kSplashWindow, "LIST_BACKUPS"), refused("commande inconnue: LIST_BACKUPS"));

    start_up();
    ASSERT_TRUE(eventually([&] { return shell->is_window_visible(shell::kMainWindow); }));
    EXPECT_TRUE(eventually([&] { return !shell->has_window(shell::kSplashWindow); }));
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));

    EXPECT_EQ(invoke(shell::kMainWindow, "list_backups"), (json{{"ok", true}, {"value", json::array()}}));
    EXPECT_EQ(invoke(shell::kMainWindow, "LIST_BACKUPS"), refused("commande inconnue: LIST_BACKUPS"));
    EXPECT_EQ(invoke(shell::kMainWindow, "start_display_window", {{"screenId", "s1"}, {"monitorIndex", -1}}),
              refused("argument invalide pour la commande start_display_window: monitorIndex doit etre un entier "
                      "positif ou nul"));

    EXPECT_TRUE(eventually([&] {
      return script(shell::kMainWindow, "return window.zelDesktop.lanServer;") ==
             json{{"state", "listening"}, {"port", port}, {"reason", ""}};
    }));
    // The interface reaches the LAN server on the loopback, as every other device does.
    EXPECT_EQ(script(shell::kMainWindow,
                     "const reply = await fetch(window.zelDesktop.apiBase + '/api/health');\n"
                     "return await reply.json();"),
              (json{{"product", "Mirvo"}, {"status", "ok"}}));
  });
  EXPECT_EQ(logs.count("Zel Davud: serveur LAN demarre sur le port " + std::to_string(port)), 1u);
}

TEST_F(Desktop, PagesOfTheLanServerNeverSeeTheChannel) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return shell->is_window_visible(shell::kMainWindow); }));
    const auto monitors = shell->monitors(shell::kMainWindow);
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->monitors.empty());
    EXPECT_GT(monitors->monitors[0].width, 0u);
    EXPECT_GT(monitors->monitors[0].height, 0u);

    const std::string display = "display-test";
    EXPECT_EQ(shell->open_window({display, "http://127.0.0.1:" + std::to_string(port) + "/", 0, false}), std::nullopt);
    ASSERT_TRUE(eventually([&] {
      return script(display, "return document.readyState === 'complete' && location.protocol === 'http:';") ==
             json(true);
    }));
    EXPECT_EQ(script(display,
                     "return [typeof window.zelDesktop, typeof (window.webkit && window.webkit.messageHandlers"
                     " && window.webkit.messageHandlers.zel)];"),
              (json{"undefined", "undefined"}));
    EXPECT_TRUE(shell->close_window(display));
    EXPECT_TRUE(eventually([&] { return !shell->has_window(display); }));
    EXPECT_EQ(shell->open_window({"display-nowhere", "http://127.0.0.1/", 99, true}), "ecran introuvable");
  });
}

// The web view stores what pages keep (here a LAN page's IndexedDB) under the data folder.
TEST_F(Desktop, TheWebViewKeepsItsFilesInTheDataFolder) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return shell->is_window_visible(shell::kMainWindow); }));
    const std::string page = "display-storage";
    ASSERT_EQ(shell->open_window({page, "http://127.0.0.1:" + std::to_string(port) + "/", 0, false}), std::nullopt);
    ASSERT_TRUE(eventually([&] {
      return script(page, "return document.readyState === 'complete' && location.protocol === 'http:';") == json(true);
    }));
    ASSERT_EQ(script(page,
                     "await new Promise(function (done, fail) {\n"
                     "  const request = indexedDB.open('probe');\n"
                     "  request.onsuccess = done;\n"
                     "  request.onerror = fail;\n"
                     "});\n"
                     "return true;"),
              json(true));
    const auto stored = [&] {
      std::error_code ec;
      for (std::filesystem::recursive_directory_iterator it(dir.path() / "webview" / "data", ec), end; !ec && it != end;
           it.increment(ec)) {
        if (it->is_regular_file()) return true;
      }
      return false;
    };
    EXPECT_TRUE(eventually(stored));
  });
}

// Another program on the port answers the page's polls: the window shows that its own server did
// not start, and why, never that program's status.
class DesktopBesideAnotherServer : public Desktop {
 protected:
  void SetUp() override {
    port = other.port();
    Desktop::SetUp();
  }
  test::TestServer other;
};

TEST_F(DesktopBesideAnotherServer, ThePageShowsItsOwnServerNotStartedAndWhy) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));
    const auto shown = [&] {
      return script(shell::kMainWindow, "return document.getElementById('server-status').textContent;");
    };
    const json expected = "Serveur LAN non demarre : le port " + std::to_string(port) +
                          " est deja utilise : arretez l'autre programme ou choisissez --port / ZEL_DAVUD_PORT";
    EXPECT_TRUE(eventually([&] { return shown() == expected; })) << shown();
    // A page loaded afterwards starts from the same state.
    ASSERT_EQ(script(shell::kMainWindow,
                     "window.zelBeforeReload = true; setTimeout(() => location.reload(), 0);\n"
                     "return true;"),
              json(true));
    ASSERT_TRUE(eventually([&] {
      return page_ready(shell::kMainWindow) &&
             script(shell::kMainWindow, "return window.zelBeforeReload === undefined;") == json(true);
    }));
    EXPECT_EQ(script(shell::kMainWindow, "return window.zelDesktop.lanServer.state;"), json("stopped"));
    EXPECT_TRUE(eventually([&] { return shown() == expected; })) << shown();
  });
}

TEST_F(Desktop, AFailedStartShowsTheMainWindowAndKeepsTheStateFromTheCommands) {
  std::ofstream(dir.path() / "zel-davud.db") << std::string(4096, 'x');
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return shell->is_window_visible(shell::kMainWindow); }));
    EXPECT_FALSE(shell->has_window(shell::kSplashWindow));
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));
    EXPECT_EQ(invoke(shell::kMainWindow, "list_backups"),
              refused("etat de l'application indisponible pour la commande list_backups"));
    EXPECT_EQ(invoke(shell::kMainWindow, "restart_app"),
              refused("etat de l'application indisponible pour la commande restart_app"));
    // Those that take only the application handle still run.
    EXPECT_EQ(invoke(shell::kMainWindow, "list_monitors")["ok"], json(true));
  });
  EXPECT_EQ(logs.count_starting_with("Echec du demarrage d'Zel Davud: "), 1u);
}

// A screen's window as the interface opens it: the display page plays the playlist from the LAN
// server and reports what is on air; the window closes again by its screen id.
TEST_F(Desktop, AScreenWindowPlaysItsPlaylistOnAMonitor) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));
    const auto& state = started_state();
    auto connection = state.pool->acquire();
    screen_playing(connection.db(), "ecran 1", "affiche",
                   "INSERT INTO display_contents (id, type, title, text_title, created_at, updated_at) "
                   "VALUES ('affiche', 'text', 'Affiche', 'Bienvenue', 't0', 't0')");
    const auto on_air = [&] {
      return db::query_scalar<std::optional<std::string>>(
          connection.db(), "SELECT current_content_id FROM display_screens WHERE id = 'ecran 1'");
    };

    const auto monitors = invoke(shell::kMainWindow, "list_monitors");
    ASSERT_EQ(monitors["ok"], json(true));
    const auto count = monitors["value"].size();
    ASSERT_GE(count, 1u);
    EXPECT_EQ(invoke(shell::kMainWindow, "start_display_window", {{"screenId", "ecran 1"}, {"monitorIndex", 0}}),
              (json{{"ok", true}, {"value", nullptr}}));
    const std::string label = "display-ecran 1";
    ASSERT_TRUE(shell->has_window(label));
    EXPECT_TRUE(eventually([&] { return on_air() == "affiche"; }));
    EXPECT_EQ(script(label, "return [location.pathname, document.body.textContent];"),
              (json{"/display/run/ecran%201", "Bienvenue"}));

    EXPECT_EQ(invoke(shell::kMainWindow, "start_display_window", {{"screenId", "ecran 1"}, {"monitorIndex", count}}),
              refused("ecran introuvable"));
    EXPECT_TRUE(shell->has_window(label));
    EXPECT_EQ(invoke(shell::kMainWindow, "stop_display_window", {{"screenId", "ecran 1"}}),
              (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(eventually([&] { return !shell->has_window(label); }));
  });
}

// With nothing to play the page greets with the restaurant's name, and with the screen's label
// once no name is set.
TEST_F(Desktop, AnIdleScreenShowsTheRestaurantsNameElseItsLabel) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));
    const auto& state = started_state();
    test::store_settings(state, R"({"restaurant":{"name":"Chez Lova"}})");
    {
      auto connection = state.pool->acquire();
      db::exec(connection.db(),
               "INSERT INTO display_screens (id, monitor_name, label, status, created_at, updated_at) "
               "VALUES ('vide', 'Ecran 0', 'Entree', 'diffusion', 't0', 't0')");
    }
    ASSERT_EQ(invoke(shell::kMainWindow, "start_display_window", {{"screenId", "vide"}, {"monitorIndex", 0}}),
              (json{{"ok", true}, {"value", nullptr}}));
    const auto shown = [&] { return script("display-vide", "return document.body.textContent;"); };
    EXPECT_TRUE(eventually([&] { return shown() == "Chez Lova"; })) << shown();
    test::store_settings(state, R"({"restaurant":{"name":"  "}})");
    EXPECT_TRUE(eventually([&] { return shown() == "Entree"; })) << shown();
  });
}

// A video that cannot load stays on air the minimum of any item: a one-item looping playlist
// of a missing file does not reload it without pause.
TEST_F(Desktop, AVideoThatFailsToLoadIsHeldTheMinimumBeforeItPlaysAgain) {
  start_up();
  drive([&] {
    ASSERT_TRUE(eventually([&] { return page_ready(shell::kMainWindow); }));
    const auto& state = started_state();
    {
      auto connection = state.pool->acquire();
      screen_playing(connection.db(), "film", "film",
                     "INSERT INTO display_contents (id, type, title, media_path, created_at, updated_at) "
                     "VALUES ('film', 'video', 'Film', 'media/absent.mp4', 't0', 't0')");
    }
    ASSERT_EQ(invoke(shell::kMainWindow, "start_display_window", {{"screenId", "film"}, {"monitorIndex", 0}}),
              (json{{"ok", true}, {"value", nullptr}}));
    const std::string label = "display-film";
    // Watched once the page itself plays, not the blank document before it.
    ASSERT_TRUE(
        eventually([&] { return script(label, "return document.querySelector('video') !== null;") == json(true); }));
    // Each time the video is put on air again, the page's clock at that moment.
    ASSERT_EQ(
        script(label,
               "window.zelVideoShown = [];\n"
               "new MutationObserver(function (records) {\n"
               "  records.forEach(function (r) {\n"
               "    r.addedNodes.forEach(function (n) {\n"
               "      if (n.querySelector && n.querySelector('video')) window.zelVideoShown.push(performance.now());\n"
               "    });\n"
               "  });\n"
               "}).observe(document.body, {childList: true, subtree: true});\n"
               "return true;"),
        json(true));
    ASSERT_TRUE(eventually([&] { return script(label, "return window.zelVideoShown.length >= 3;") == json(true); }));
    const auto gaps = script(label,
                             "const t = window.zelVideoShown;\n"
                             "return t.slice(1).map(function (at, i) { return at - t[i]; });");
    ASSERT_TRUE(gaps.is_array()) << gaps;
    // The observer reads the page's clock when it runs, which a loaded machine delays by a few
    // hundred milliseconds; a video reloaded without pause comes back within milliseconds.
    for (const auto& gap : gaps) EXPECT_GE(gap.get<double>(), 1000) << gaps;
  });
}

TEST_F(Desktop, ClosingTheMainWindowEndsTheProgram) {
  bool ended_by_itself = false;
  std::thread driver;
  shell->run([&] {
    driver = std::thread([&] {
      shell->close_window(shell::kMainWindow);
      // The loop ends on its own; had it not, this ends it and the check below fails.
      ended_by_itself = eventually([&] { return !shell->has_window(shell::kSplashWindow); });
      shell->quit();
    });
  });
  driver.join();
  EXPECT_TRUE(ended_by_itself);
}

// The program's own route to the shell: the module, loaded beside GTK only when a display is there.
TEST(DesktopModule, TheProgramBuildsItsWindowsFromTheModule) {
  if (!display_available()) GTEST_SKIP() << "no display (CTest runs these checks under xvfb-run)";
  const test::TempDir dir;
  const auto desktop = shell::make_shell(false, free_loopback_port(), dir.path(), ZEL_DAVUD_GTK_MODULE);
  EXPECT_EQ(dynamic_cast<shell::headless::HeadlessShell*>(desktop.get()), nullptr);
  EXPECT_TRUE(desktop->has_window(shell::kMainWindow));
  EXPECT_TRUE(desktop->has_window(shell::kSplashWindow));
}

}  // namespace
}  // namespace zel
