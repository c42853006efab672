/*
 * Runs the start of the program on temporary folders and checks what it leaves behind: database,
 * settings rows, log records and the calls received by a recording shell. The BuildAppState and
 * StagedRestore tests call build_app_state directly, often several times on one folder, and each
 * earlier state is gone before the next start, so that one sees only what is on disk. The
 * StartupTask tests go through run_startup instead, with a runtime, a command dispatcher and loops
 * that report to counters in the test. Those counters must outlive the runtime that runs the
 * loops.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "db/statement.hpp"
#include "support/held_port.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"
#include "support/recording_shell.hpp"
#include "support/scoped_env.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared by the tests that expect a restore and those that expect none: a count of zero proves
// something only while another test finds this same text once.
constexpr const char* kRestoreApplied = "Zel Davud: restauration de sauvegarde appliquee au demarrage";

using test::run_sql;
using test::ScopedEnv;

// Every settings row as "key value updated_at".
std::vector<std::string> settings_rows(const AppState& state) {
  auto connection = state.pool->acquire();
  // The fixed order lets two snapshots be compared as plain vectors, and updated_at in the text
  // also exposes a row rewritten later with the same value.
  return db::query_all(
      connection.db(), "SELECT key, value, updated_at FROM app_settings ORDER BY key", [](const db::Row& r) {
        return r.get<std::string>("key") + " " + r.get<std::string>("value") + " " + r.get<std::string>("updated_at");
      });
}

// A start that recorded the same version a second time would raise this from 1 to 2.
std::int64_t version_rows(const AppState& state) {
  auto connection = state.pool->acquire();
  return db::query_scalar<std::int64_t>(connection.db(), "SELECT COUNT(*) FROM update_history");
}

// The row exists only where StagedRestore::SetUp inserted it; its value tells the backup's content
// from the live database's.
std::string probe(const AppState& state) {
  auto connection = state.pool->acquire();
  return db::query_scalar<std::string>(connection.db(), "SELECT value FROM app_settings WHERE key = 'probe'");
}

TEST(BuildAppState, FirstStartOnAnEmptyFolder) {
  ScopedEnv secret("ZEL_DAVUD_JWT_SECRET", nullptr);
  test::TempDir dir;
  // Neither of the two levels exists yet, so the start has to create both.
  const auto data = dir.path() / "nested" / "zel-davud";
  test::LogCapture logs;

  const auto state = build_app_state(data);

  EXPECT_TRUE(fs::exists(data / "zel-davud.db"));
  EXPECT_EQ(state.data_dir, data);
  EXPECT_EQ(state.lan_port, 4180);
  // No shell is passed to build_app_state; run_startup is what fills this in, as the StartupTask
  // tests check.
  EXPECT_EQ(state.app_handle, nullptr);
  {
    auto connection = state.pool->acquire();
    const auto rows = db::query_all(
        connection.db(), "SELECT previous_version, new_version, status FROM update_history", [](const db::Row& r) {
          return std::tuple(r.get<std::optional<std::string>>("previous_version"), r.get<std::string>("new_version"),
                            r.get<std::string>("status"));
        });
    ASSERT_EQ(rows.size(), 1u);
    // The empty optional is a NULL previous_version: a first installation has no version before
    // it.
    EXPECT_EQ(rows[0], std::tuple(std::optional<std::string>(), std::string("0.1.0"), std::string("installee")));
    // SQLite keeps this setting per connection and not in the file, so it has to be read through a
    // connection from the pool.
    EXPECT_EQ(db::query_scalar<std::int64_t>(connection.db(), "PRAGMA foreign_keys"), 1);
    // The migrations alone ran at NORMAL: the program's writes keep the engine's own level.
    SQLite::Database plain((data / "zel-davud.db").string(), SQLite::OPEN_READONLY);
    // This setting is per connection too. The plain connection supplies the engine's default for
    // comparison, so no level is written down here.
    EXPECT_EQ(db::query_scalar<std::int64_t>(connection.db(), "PRAGMA synchronous"),
              db::query_scalar<std::int64_t>(plain, "PRAGMA synchronous"));
  }
  EXPECT_EQ(logs.count(kRestoreApplied), 0u);
}

TEST(BuildAppState, ASecondStartOfTheSameVersionChangesNothing) {
  test::TempDir dir;
  std::vector<std::string> settings;
  {
    // The block ends the first state, so the second start opens the folder afresh.
    const auto first = build_app_state(dir.path());
    settings = settings_rows(first);
  }
  const auto second = build_app_state(dir.path());
  EXPECT_EQ(version_rows(second), 1);
  EXPECT_EQ(settings_rows(second), settings);
}

TEST(BuildAppState, AFirstStartStoresOnlyARecoveryCodeHashThatLaterStartsKeep) {
  test::TempDir dir;
  std::vector<std::string> first_rows;
  {
    const auto first = build_app_state(dir.path());
    first_rows = settings_rows(first);
  }
  ASSERT_EQ(first_rows.size(), 1u);
  // A row reads "key value updated_at". Dropping the 13 characters of "app_settings " and cutting
  // at the last space leaves the JSON, even if the JSON holds spaces itself.
  const auto value = first_rows[0].substr(std::string("app_settings ").size());
  const auto document = nlohmann::json::parse(value.substr(0, value.rfind(' ')));
  // A single top-level key: the first start stores no other setting beside the security section.
  ASSERT_EQ(document.size(), 1u);
  EXPECT_TRUE(document["security"]["recovery_code_hash"].is_string());
  EXPECT_TRUE(document["security"]["recovery_code_created_at"].is_string());
  // Whole rows are compared, so a later start may neither replace the hash nor touch updated_at.
  EXPECT_EQ(settings_rows(build_app_state(dir.path())), first_rows);
}

// The installation lives in dir and the backup in elsewhere, so a restore has to follow the path
// written in the flag file and cannot find the backup by looking in the data folder.
class StagedRestore : public ::testing::Test {
 protected:
  // A backup of a started installation whose probe reads "from the backup"; the live
  // database then reads "live".
  void SetUp() override {
    const auto state = build_app_state(dir.path());
    run_sql(state, "INSERT INTO app_settings VALUES ('probe', 'from the backup', 'x')");
    // The copy is taken between the insert and the update. Done later, it would hold "live" as
    // well and the tests could not tell a restore from none.
    run_sql(state, "VACUUM INTO ?", backup_file.string());
    run_sql(state, "UPDATE app_settings SET value = 'live' WHERE key = 'probe'");
  }
  // The temporary stream closes at the end of the statement, so the path is on disk before the
  // next start reads it.
  void stage(const std::string& path) { std::ofstream(dir.path() / "restore_pending.flag") << path; }

  test::TempDir dir;
  test::TempDir elsewhere;
  // Built from elsewhere, so it must stay declared after it.
  fs::path backup_file = elsewhere.path() / "zel-resto-20260101-120000.db";
};

TEST_F(StagedRestore, ReplacesTheDatabaseBeforeItIsOpened) {
  stage(backup_file.string());
  test::LogCapture logs;
  const auto state = build_app_state(dir.path());
  EXPECT_EQ(probe(state), "from the backup");
  EXPECT_EQ(logs.count(kRestoreApplied), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "restore_pending.flag"));
  EXPECT_TRUE(fs::exists(dir.path() / "zel-davud.db.before-restore"));
  // The backup was made after the first start had recorded its version, so the restored database
  // already has that row and this start adds none.
  EXPECT_EQ(version_rows(state), 1);
}

TEST_F(StagedRestore, AMissingOrForeignFileIsAWarningNotARestore) {
  const auto text_file = elsewhere.path() / "notes.db";
  std::ofstream(text_file) << "not a database at all";
  for (const auto& staged : {(elsewhere.path() / "deleted.db").string(), text_file.string()}) {
    // Each round stages again because the start removes the flag even when it refuses the file.
    stage(staged);
    test::LogCapture logs;
    const auto state = build_app_state(dir.path());
    EXPECT_EQ(probe(state), "live") << staged;
    EXPECT_EQ(logs.count(kRestoreApplied), 0u) << staged;
    const auto records = logs.records();
    // A fresh capture per round makes this the full record of one start: the warning and nothing
    // else.
    ASSERT_EQ(records.size(), 1u) << staged;
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_NE(records[0].message.find(staged), std::string::npos) << records[0].message;
    EXPECT_FALSE(fs::exists(dir.path() / "restore_pending.flag"));
  }
}

// A database the program cannot use: which file, and which backup to restore with which command.
TEST(BuildAppState, AnUnusableDatabaseNamesItsFileAndTheNewestBackupToRestore) {
  const auto damage_schema = [](const fs::path& file) {
    // Opening with both in and out keeps the existing content; out alone would empty the file.
    // Bytes 100 to 499 are overwritten and the header stays intact, so SQLite still recognises the
    // file and reports it as malformed, not as a foreign format.
    std::fstream db(file, std::ios::in | std::ios::out | std::ios::binary);
    db.seekp(100);  // past the file header: the schema's own page
    db << std::string(400, '\x7f');
  };
  enum class File { NotADatabase, AnotherPrograms, Damaged };
  struct Case {
    const char* name;
    File file;
    const char* engine_text;
  };
  // The first and last texts are SQLite's own error messages. The middle one is the program's:
  // that file is a valid database, only without any recorded migration.
  for (const auto& c : {Case{"not a database", File::NotADatabase, "file is not a database"},
                        Case{"another program's", File::AnotherPrograms, "aucune migration enregistree"},
                        Case{"damaged, beside backups", File::Damaged, "database disk image is malformed"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir.path() / "zel-davud.db";
    const auto backups = dir.path() / "backups";
    const bool with_backups = c.file == File::Damaged;
    if (c.file == File::Damaged) {
      {
        const auto state = build_app_state(dir.path());
        fs::create_directory(backups);
        for (const auto* name : {"zel-resto-20260101-120000.db", "zel-resto-20260301-120000.db"}) {
          run_sql(state, "VACUUM INTO ?", (backups / name).string());
        }
      }
      // Newer by its name, but not a database the start would take.
      std::ofstream(backups / "zel-resto-20260401-120000.db") << "unfinished";
      // The state above is gone by now, so the bytes are changed in a closed database and the next
      // start has to read them from disk.
      damage_schema(file);
    } else if (c.file == File::AnotherPrograms) {
      // The temporary connection closes at the end of the statement, leaving a sound SQLite file
      // with a table the program does not know.
      SQLite::Database(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE notes (t TEXT)");
    } else {
      std::ofstream(file) << std::string(4096, 'x');
    }
    // The damaged case has files named 20260101, 20260301 and 20260401. The last is plain text and
    // is passed over, so the command must name 20260301. Without backups it carries a placeholder
    // and the folder that was searched.
    const auto restore = with_backups
                             ? fmt::format("zel-davud restore {} --data-dir {}",
                                           (backups / "zel-resto-20260301-120000.db").string(), dir.path().string())
                             : fmt::format("zel-davud restore FICHIER --data-dir {} (aucune sauvegarde dans {})",
                                           dir.path().string(), backups.string());
    try {
      build_app_state(dir.path());
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "the start went on";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), fmt::format("la base de donnees {} est endommagee ou n'est pas une base Zel Davud ({}) : "
                                      "restaurez une sauvegarde avec {}",
                                      file.string(), c.engine_text, restore));
    }
  }
}

TEST(BuildAppState, SigningSecretComesFromTheEnvironmentOrTheInstallation) {
  test::TempDir dir;
  std::string own;
  {
    ScopedEnv secret("ZEL_DAVUD_JWT_SECRET", nullptr);
    // With the variable unset, the start makes a secret of its own and keeps it in the jwt_secret
    // file.
    own = *build_app_state(dir.path()).jwt_secret;
    EXPECT_GE(own.size(), 64u);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "jwt_secret").c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Getting the same value again shows that a later start reads the stored secret and does not
    // make a new one.
    EXPECT_EQ(*build_app_state(dir.path()).jwt_secret, own);
  }
  // An unusable value does not end the start: the installation's own secret is used. The bytes
  // 0xff 0xfe, for instance, are not valid UTF-8.
  for (const char* unusable : {"", "\xff\xfe"}) {
    ScopedEnv secret("ZEL_DAVUD_JWT_SECRET", unusable);
    EXPECT_EQ(*build_app_state(dir.path()).jwt_secret, own);
  }
  {
    ScopedEnv secret("ZEL_DAVUD_JWT_SECRET", "  un secret  ");
    // The surrounding spaces are part of the secret; trimming them would change the signing key.
    EXPECT_EQ(*build_app_state(dir.path()).jwt_secret, "  un secret  ");
  }
}

// A counting loop pass and a way to wait for it.
struct PassCounter {
  std::mutex mutex;
  std::condition_variable changed;
  int passes = 0;

  LoopSpec loop(const char* name, std::chrono::steady_clock::duration period, bool skip_first = false) {
    // The loop keeps a pointer to this counter, so the runtime must have stopped before the
    // counter is destroyed.
    return {name, period, skip_first, [this](const AppState&) {
              std::lock_guard lock(mutex);
              ++passes;
              changed.notify_all();
            }};
  }
  bool wait_for(int count) {
    std::unique_lock lock(mutex);
    // The condition is checked before waiting, so passes that ran before the call count too. After
    // 30 seconds without enough of them the result is false, and the test fails instead of
    // hanging.
    return changed.wait_for(lock, 30s, [&] { return passes >= count; });
  }
  int count() {
    std::lock_guard lock(mutex);
    return passes;
  }
};

class StartupTask : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port; tests that pass it read the real one from
  // started.server->port().
  Started start(fs::path data_dir, std::uint16_t port, std::vector<LoopSpec> loops) {
    return run_startup(
        runtime, shell, commands,
        StartupPlan{.data_dir = std::move(data_dir), .address = "127.0.0.1", .port = port, .loops = std::move(loops)});
  }
  const std::vector<std::string> main_window_shown{"close splashscreen", "show main", "focus main"};
  // What the shell was told of the LAN server, after the main window was shown.
  static std::string lan(const char* state, std::uint16_t port, const std::string& reason = "") {
    // nlohmann::json sorts object keys, so the text is the same whatever order they are written
    // in: lan("listening", 4180) gives lan {"port":4180,"reason":"","state":"listening"}.
    return "lan " + nlohmann::json{{"state", state}, {"port", port}, {"reason", reason}}.dump();
  }
  // Takes the list by value, so appending leaves main_window_shown unchanged.
  static std::vector<std::string> then(std::vector<std::string> first, const std::string& last) {
    first.push_back(last);
    return first;
  }

  // Declared so that the runtime stops before what its loops and server use goes away.
  test::TempDir dir;
  test::LogCapture logs;
  PassCounter passes;
  std::shared_ptr<test::RecordingShell> shell = std::make_shared<test::RecordingShell>();
  Runtime runtime{2, 4};
  // Uses both the runtime's blocking pool and the shell, so it is declared after them and
  // destroyed before them.
  commands::Dispatcher commands{runtime.blocking(), *shell};
};

TEST_F(StartupTask, ServesAfterHandingTheStateToTheCommandsAndShowingTheMainWindow) {
  std::atomic<bool> registered_before_show = false;
  // Samples the dispatcher at the moment the window is shown; checking after start returned would
  // not reveal the order. It must be set before the start.
  shell->on_show_main = [&] { registered_before_show = commands.has_state(); };
  PassCounter skipped;

  // With a period of an hour, only an immediate first tick can happen during the test, which
  // separates the two loops.
  const auto started = start(dir.path(), 0, {passes.loop("alerts", 1h), skipped.loop("cloud backup", 1h, true)});

  ASSERT_TRUE(started.state);
  ASSERT_TRUE(started.server);
  EXPECT_TRUE(registered_before_show);
  EXPECT_EQ(shell->operations(), then(main_window_shown, lan("listening", started.server->port())));
  EXPECT_EQ(started.state->app_handle, shell);
  EXPECT_EQ(logs.count("Zel Davud: serveur LAN demarre sur le port " + std::to_string(started.server->port())), 1u);
  test::HttpClient client(started.server->port());
  EXPECT_EQ(client.get("/api/health").status, 200u);
  EXPECT_TRUE(passes.wait_for(1));
  EXPECT_EQ(skipped.count(), 0);
  started.server->close();
  // The skipped counter is local to this test and would be destroyed before the fixture's runtime,
  // so the loops have to be stopped here.
  runtime.stop();
}

// Where to open the server and the data folder; the first step only while nobody can sign in.
TEST_F(StartupTask, AServerThatListensSaysWhereToOpenItAndTheFirstStepWhileThereIsNoAdministrator) {
  for (const bool with_admin : {false, true}) {
    SCOPED_TRACE(with_admin ? "with an administrator" : "without one");
    // Each round gets its own folder, so the administrator made in the second has no bearing on
    // the first.
    const test::TempDir data;
    // The session is made through a temporary state that is gone before the start under test opens
    // the same folder.
    if (with_admin) test::new_staff_session(build_app_state(data.path()), "admin");
    const auto started = start(data.path(), 0, {});
    ASSERT_TRUE(started.server);
    const auto port = started.server->port();
    // The capture spans both rounds; the data folder in the text ties the record to its own round.
    EXPECT_EQ(logs.count(fmt::format("Zel Davud: ouvrez http://127.0.0.1:{} ; dossier de donnees : {}", port,
                                     data.path().string())),
              1u);
    EXPECT_EQ(logs.count(
                  fmt::format("Zel Davud: aucun administrateur : depuis cette machine, demandez le code de l'e-mail de "
                              "recuperation (POST http://127.0.0.1:{}/api/onboarding/send-verification), puis creez "
                              "l'administrateur (README, \"First day with curl\")",
                              port)),
              with_admin ? 0u : 1u);
    // The runtime is shared by both rounds, so the server is closed here, before its data folder
    // is removed.
    started.server->close();
  }
  runtime.stop();
}

TEST_F(StartupTask, AFailedSequenceShowsTheMainWindowAndStartsNothing) {
  std::ofstream(dir.path() / "zel-davud.db") << std::string(4096, 'x');

  const auto started = start(dir.path(), 0, {passes.loop("alerts", 10ms)});

  EXPECT_FALSE(started.state);
  EXPECT_FALSE(started.server);
  EXPECT_FALSE(commands.has_state());
  const auto operations = shell->operations();
  // One LAN report plus the three window steps. On failure the report comes first, while a
  // successful start shows the window before it reports on the server.
  ASSERT_EQ(operations.size(), 4u);
  EXPECT_TRUE(operations[0].starts_with(R"(lan {"port":0,"reason":"echec du demarrage : )")) << operations[0];
  EXPECT_EQ(std::vector(operations.begin() + 1, operations.end()), main_window_shown);
  EXPECT_EQ(logs.count_starting_with("Echec du demarrage d'Zel Davud: "), 1u);
  EXPECT_EQ(logs.count_starting_with("Zel Davud: serveur LAN demarre"), 0u);
  // Ten periods of the 10 ms loop: had it been started, the counter would have moved by now.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(passes.count(), 0);
}

TEST_F(StartupTask, APortAlreadyTakenStopsOnlyTheServer) {
  // Holds the port until the test ends, so the server cannot bind to it.
  const test::HeldPort taken;

  const auto started = start(dir.path(), taken.port(), {passes.loop("alerts", 10ms)});

  EXPECT_TRUE(started.state);
  EXPECT_FALSE(started.server);
  EXPECT_TRUE(commands.has_state());
  const auto why = fmt::format(
      "le port {} est deja utilise : arretez l'autre programme ou choisissez --port / ZEL_DAVUD_PORT", taken.port());
  // The shell and the log must give the same reason, so both checks share one string.
  EXPECT_EQ(shell->operations(), then(main_window_shown, lan("stopped", taken.port(), why)));
  EXPECT_EQ(logs.count("Le serveur LAN Zel Davud s'est arrete: " + why), 1u);
  EXPECT_EQ(logs.count_starting_with("Zel Davud: ouvrez "), 0u);
  // Three passes, not just the immediate first one, show that the loops keep ticking without a
  // server.
  EXPECT_TRUE(passes.wait_for(3));
  runtime.stop();
}

}  // namespace
}  // namespace zel
