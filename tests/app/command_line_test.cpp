// The program as the command line runs it: one server per data folder, the desktop commands
// of a server without windows, --version and --help.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/data_dir_lock.hpp"
#include "backup/restore_marker.hpp"
#include "backup/stage_restore.hpp"
#include "db/statement.hpp"
#include "support/child_process.hpp"
#include "support/held_port.hpp"
#include "support/temp_dir.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program run to its end on the folder.
test::ProgramRun zel_davud(const fs::path& data_dir, std::vector<std::string> words) {
  // The folder option goes after the caller's words, so a command such as "restore" keeps its
  // argument right behind it. Callers must not pass --data-dir themselves.
  words.insert(words.end(), {"--data-dir", data_dir.string()});
  return test::run_program(words);
}

// The answer of a command that must succeed.
nlohmann::json answer_of(const fs::path& data_dir, std::vector<std::string> words) {
  // The words are copied into the call, so the failure text below can still read words.front().
  const auto run = zel_davud(data_dir, words);
  EXPECT_EQ(run.status, 0) << words.front() << ": " << run.err;
  // With exceptions off, output that is not JSON becomes a discarded value instead of a throw.
  // Callers therefore check the shape of the answer, with is_object, is_null or size, before they
  // rely on it.
  return nlohmann::json::parse(run.out, nullptr, false);
}

// The headless server on the folder, serving.
class RunningServer {
 public:
  explicit RunningServer(const fs::path& data_dir) : program_({.args = test::headless_args(data_dir, port_)}) {
    // A constructor cannot hold a fatal gtest assertion, so the result is only kept here. Each
    // test asserts answering() before it goes on, and prints the server's log when it is false.
    answering_ = test::wait_until_answering(port_);
  }
  bool answering() const { return answering_; }
  std::uint16_t port() const { return port_; }
  test::ChildProcess& program() { return program_; }

 private:
  // Members are initialised in the order they are declared, and the initialiser of program_ reads
  // port_. Declared after program_, the port would be read before it had a value.
  std::uint16_t port_ = test::free_port();
  test::ChildProcess program_;
  bool answering_ = false;
};

// Every file under the folder with its size, time and bytes.
using FolderState = std::map<std::string, std::tuple<std::uintmax_t, fs::file_time_type, std::string>>;

// The map is sorted by path, so two states compare equal only when the same files hold the same
// size, time and bytes. Folders themselves are not recorded.
FolderState state_of(const fs::path& folder) {
  FolderState files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // The write time shows a file that was rewritten with the same bytes, which size and content
    // alone would miss.
    files[entry.path().string()] = {entry.file_size(), entry.last_write_time(), test::read_file(entry.path())};
  }
  return files;
}

// Both tries come from this one process, so the lock must refuse a second holder even there, and
// the pid it reports is the test's own. The inner block ends the first lock before the last part
// tries again.
TEST(DataFolderLock, AHeldFolderNamesItsHolderAndIsFreeOnceReleased) {
  const test::TempDir dir;
  const auto own_pid = std::to_string(::getpid());
  {
    auto first = DataDirLock::try_acquire(dir.path());
    ASSERT_TRUE(std::holds_alternative<DataDirLock>(first));
    const auto second = DataDirLock::try_acquire(dir.path());
    ASSERT_TRUE(std::holds_alternative<DataDirLock::Held>(second));
    EXPECT_EQ(std::get<DataDirLock::Held>(second).pid, own_pid);
    EXPECT_EQ(data_dir_taken_message(dir.path(), std::get<DataDirLock::Held>(second)),
              fmt::format("un autre serveur Zel Davud utilise deja ce dossier de donnees : {} (processus {})",
                          dir.path().string(), own_pid));
  }
  // A leftover file with a pid in it does not count as a held lock. Its text is longer than the
  // new pid line, so the exact comparison below also shows that taking the lock replaces the whole
  // content and leaves no tail of the old one.
  std::ofstream(dir.path() / kLockFile) << "99999999999 written by an older process\n";
  EXPECT_TRUE(std::holds_alternative<DataDirLock>(DataDirLock::try_acquire(dir.path())));
  EXPECT_EQ(test::read_file(dir.path() / kLockFile), own_pid + "\n");
}

// The refusal must come from the folder lock alone, be told on the error output with the first
// server's pid, and leave every file as it was.
TEST(DataFolderLock, ASecondServerWritesNothingAndExitsOne) {
  const test::TempDir dir;
  RunningServer first(dir.path());
  ASSERT_TRUE(first.answering()) << test::log_text(dir.path());
  // Stopped, the first server changes nothing while the second tries: what changes is the second's.
  ASSERT_EQ(::kill(first.program().pid(), SIGSTOP), 0);
  // Taken only after the stop signal, because a running server could write between the two
  // snapshots and blame the second for it.
  const auto before = state_of(dir.path());

  // The second server gets a port of its own, so a port already in use cannot be the reason it
  // ends.
  const auto second = test::run_program(test::headless_args(dir.path(), test::free_port()));

  // Taken before the first server is resumed, for the same reason.
  const auto after = state_of(dir.path());
  ::kill(first.program().pid(), SIGCONT);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            fmt::format("un autre serveur Zel Davud utilise deja ce dossier de donnees : {} (processus {})\n",
                        dir.path().string(), first.program().pid()));
  EXPECT_EQ(second.out, "");
  // Comparing inside EXPECT_TRUE keeps a failure to this one sentence. EXPECT_EQ would try to
  // print the maps, file contents included.
  EXPECT_TRUE(before == after) << "the refused server changed the folder";
}

// A killed process gets no chance to clean up, so the next server has to take the folder over and
// put its own pid in the lock file.
TEST(DataFolderLock, AKilledServerLeavesTheFolderFreeForTheNext) {
  const test::TempDir dir;
  {
    RunningServer first(dir.path());
    ASSERT_TRUE(first.answering()) << test::log_text(dir.path());
    first.program().kill_now();
  }
  RunningServer next(dir.path());
  ASSERT_TRUE(next.answering()) << test::log_text(dir.path());
  EXPECT_EQ(test::read_file(dir.path() / kLockFile), fmt::format("{}\n", next.program().pid()));
  EXPECT_EQ(answer_of(dir.path(), {"backups"}), nlohmann::json::array()) << "the channel of the next server";
}

// A backup, the list that shows it, and a restore of that backup.
void back_up_and_restore(const fs::path& dir) {
  // Works the same with or without a server on the folder, which is why both restore tests share
  // it. A fatal assertion here leaves only this helper, and the calling test carries on.
  const auto made = answer_of(dir, {"backup"});
  ASSERT_TRUE(made.is_object()) << made;
  const auto file = made["path"].get<std::string>();
  EXPECT_EQ(fs::path(file).parent_path(), dir / "backups");
  EXPECT_TRUE(fs::exists(file));

  const auto listed = answer_of(dir, {"backups"});
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["file_path"], file);
  EXPECT_EQ(listed[0]["backup_type"], "manuel");

  // The restore answers null and only leaves a marker naming the backup as its source. The
  // database is replaced at the next start, which expect_restored checks.
  EXPECT_TRUE(answer_of(dir, {"restore", file}).is_null());
  const auto marker = backup::read_restore_marker(dir);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->source, file);
}

// Made before its own record was written, the backup lists none once it is the database: the
// start that applied it recorded its file.
void expect_restored(const fs::path& dir) {
  // Needs a server that has started on the folder since the marker was written: the log line shows
  // the restore was applied, and the missing marker that it will not be applied again.
  EXPECT_NE(test::log_text(dir).find("Zel Davud: restauration de sauvegarde appliquee au demarrage"),
            std::string::npos);
  EXPECT_FALSE(backup::read_restore_marker(dir));
  const auto listed = answer_of(dir, {"backups"});
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(fs::path(listed[0]["file_path"].get<std::string>()).parent_path(), dir / "backups");
}

TEST(CommandLine, BacksUpListsAndRestoresWithoutAServerTheRestoreAppliedAtTheNextStart) {
  const test::TempDir dir;
  back_up_and_restore(dir.path());

  RunningServer next(dir.path());
  ASSERT_TRUE(next.answering()) << test::log_text(dir.path());
  expect_restored(dir.path());
}

TEST(CommandLine, BacksUpListsAndRestoresInTheRunningServerTheRestoreAppliedAtItsNextStart) {
  const test::TempDir dir;
  {
    RunningServer server(dir.path());
    ASSERT_TRUE(server.answering()) << test::log_text(dir.path());
    back_up_and_restore(dir.path());
    // The backup's own record is still in the live database. Had the backup already taken its
    // place, this list would be empty, since the copy was made before that record.
    EXPECT_EQ(answer_of(dir.path(), {"backups"}).size(), 1u) << "applied while the server runs";
  }
  // The block above has ended the first server, so this start finds the folder free and applies
  // the marker.
  RunningServer next(dir.path());
  ASSERT_TRUE(next.answering()) << test::log_text(dir.path());
  expect_restored(dir.path());
}

// The probe row of the database at `file`, read without changing it.
std::string probe_of(const fs::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db::query_scalar<std::string>(db, "SELECT value FROM app_settings WHERE key = 'probe'");
}

// The command that a start refused for a damaged database names, run as it is printed, stages
// the restore without opening that database; so does the desktop command. The next start serves
// the backup, and keeps the damaged file.
TEST(CommandLine, TheRestoreThatTheStartNamesForADamagedDatabaseRunsAndTheNextStartServesTheBackup) {
  const auto printed_restore = [](const fs::path& dir) {
    const auto refused = test::run_program(test::headless_args(dir, test::free_port()));
    EXPECT_EQ(refused.status, 1);
    std::smatch command;
    // The match results point into this string, so it needs a name and must outlive them. A
    // temporary would be gone before command[1] is read.
    const auto log = test::log_text(dir);
    EXPECT_TRUE(std::regex_search(log, command,
                                  std::regex("restaurez une sauvegarde avec zel-davud (restore \\S+ "
                                             "--data-dir \\S+)\n")))
        << log;
    // The captured text already ends with --data-dir and the folder, so it is split at spaces and
    // run directly. Going through zel_davud would add the option a second time.
    std::vector<std::string> words;
    std::istringstream in(command[1].str());
    for (std::string word; in >> word;) words.push_back(word);
    return test::run_program(words);
  };
  const auto desktop_command = [](const fs::path& dir) {
    // Takes the first entry of the backups folder, so a backup must have been made before this
    // runs.
    const auto backup = *fs::directory_iterator(dir / "backups");
    return zel_davud(dir, {"command", "schedule_restore", nlohmann::json{{"filePath", backup.path()}}.dump()});
  };
  // The two lambdas have different types. Wrapping both in std::function gives the pairs one type,
  // so a single loop can run them.
  for (const auto& [name, restore] : {std::pair{"as the start prints it", std::function(printed_restore)},
                                      std::pair{"as the desktop command", std::function(desktop_command)}}) {
    SCOPED_TRACE(name);
    const test::TempDir dir;
    const auto database = dir.path() / "zel-davud.db";
    // Run for its effect: on an empty folder the command creates the database and its tables. The
    // next line opens the file without the create flag and would throw if it were not there.
    answer_of(dir.path(), {"backups"});
    // The connection is a temporary, closed at the end of the statement, so the probe row is in
    // place before the backup copies the database.
    SQLite::Database(database.string(), SQLite::OPEN_READWRITE)
        .exec("INSERT INTO app_settings VALUES ('probe', 'from the backup', 'x')");
    answer_of(dir.path(), {"backup"});
    // The 4096 bytes of x replace the whole file, header included, so SQLite no longer recognises
    // a database.
    std::ofstream(database, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');

    const auto staged = restore(dir.path());
    EXPECT_EQ(staged.status, 0) << staged.err;
    EXPECT_EQ(staged.out, "null\n");
    {
      // The block stops the server before the files are read below.
      RunningServer next(dir.path());
      ASSERT_TRUE(next.answering()) << test::log_text(dir.path());
    }
    EXPECT_EQ(probe_of(database), "from the backup");
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // The name has a varying end after this prefix, so the file is searched for. Exactly one
      // must exist, with the damaged bytes unchanged.
      if (entry.path().filename().string().starts_with("zel-davud.db.unusable-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(kept[0]), std::string(4096, 'x'));
  }
}

// The new start is the same process: it must find the folder free, its own lock gone with the exec.
TEST(CommandLine, RestartAppThroughTheChannelRestartsTheServerWhichTakesTheFolderAgain) {
  const test::TempDir dir;
  RunningServer server(dir.path());
  ASSERT_TRUE(server.answering()) << test::log_text(dir.path());

  const auto restart = zel_davud(dir.path(), {"command", "restart_app"});
  EXPECT_EQ(restart.status, 0) << restart.err;
  EXPECT_EQ(restart.out, "null\n");

  ASSERT_TRUE(test::wait_until_answering(server.port())) << test::log_text(dir.path());
  // A wait of zero only polls: false means the process has not exited. With the pid check below,
  // it shows that the same process serves again.
  EXPECT_FALSE(server.program().wait_for_exit(0s)) << "the restarted server ended";
  EXPECT_EQ(test::read_file(dir.path() / kLockFile), fmt::format("{}\n", server.program().pid()));
  const auto listed = answer_of(dir.path(), {"backups"});
  ASSERT_EQ(listed.size(), 1u) << "the backup made before the restart: " << listed;
}

// Run as root on the service's folder, a command would leave files there that the service cannot
// read: whatever it is, it refuses before it writes anything.
TEST(CommandLine, ACommandRunByAnotherAccountThanTheFoldersOwnerRefusesAtOnce) {
  const test::TempDir dir;
  // An ordinary account uses "/", which root owns. Root has no such foreign folder at hand, so it
  // makes one and gives it to another uid.
  auto folder = fs::path("/");
  std::string owner = "root";
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    folder = dir.path() / "service";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    const auto* account = ::getpwuid(kNobody);
    // A system may have no account entry for the uid. The expected name is then the number itself,
    // 65534.
    owner = account != nullptr ? account->pw_name : std::to_string(kNobody);
  }
  const auto before = state_of(dir.path());
  const std::vector<std::vector<std::string>> commands = {
      {"backup"},
      {"backups"},
      {"restore", (dir.path() / "zel-resto-20260101-120000.db").string()},
      {"command", "get_lan_info"}};
  for (const auto& words : commands) {
    SCOPED_TRACE(words.front());
    const auto run = zel_davud(folder, words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, fmt::format("lancez la commande en tant que {}\n", owner));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(state_of(dir.path()) == before) << "a refused command wrote in the folder";
  if (::geteuid() == 0) {
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST(CommandLine, AMalformedCallPrintsItsErrorAndExitsOne) {
  const test::TempDir files;
  const auto missing = (files.path() / "missing.db").string();
  const auto text = (files.path() / "notes.txt").string();
  std::ofstream(text) << "not a database";
  // Each case needs at least two words, since the failure text reads words[1]. The two cases that
  // expect "fenetre principale introuvable" have valid arguments: they pass the argument checks
  // and fail only for want of a window.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"command", "backup_nw"}, "commande inconnue : backup_nw"},
      {{"command", "list_backups", R"({"a":)"},
       "arguments invalides pour la commande list_backups: ce n'est pas du JSON"},
      {{"command", "list_backups", "[1]"}, "arguments invalides pour la commande list_backups: un objet est attendu"},
      {{"command", "schedule_restore", "{}"}, "argument manquant pour la commande schedule_restore: filePath"},
      {{"command", "start_display_window", R"({"screenId": "s1", "monitorIndex": -1})"},
       "argument invalide pour la commande start_display_window: monitorIndex doit etre un entier positif ou nul"},
      {{"command", "list_monitors"}, "fenetre principale introuvable"},
      {{"command", "start_display_window", R"({"screenId": "s1", "monitorIndex": 0})"},
       "fenetre principale introuvable"},
      {{"restore", missing}, missing + ": No such file or directory"},
      {{"restore", text}, backup::kNotADatabase},
  };
  // Run once on a folder without a server and once on a served one, so both ways of executing a
  // command must give the same text and status.
  const auto check_all = [&](const fs::path& dir, const char* where) {
    for (const auto& c : cases) {
      const auto run = zel_davud(dir, c.words);
      EXPECT_EQ(run.status, 1) << where << ": " << c.words[0] << " " << c.words[1];
      EXPECT_EQ(run.err, c.error + "\n") << where;
      EXPECT_EQ(run.out, "") << where;
    }
  };

  const test::TempDir alone;
  check_all(alone.path(), "without a server");
  // Kept out of the shared cases because its result depends on a server: with one running, the
  // command succeeds and restarts it.
  const auto restart = zel_davud(alone.path(), {"command", "restart_app"});
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.err, "aucun serveur Zel Davud ne tourne sur ce dossier de donnees : rien a redemarrer\n");
  const auto nowhere = zel_davud(files.path() / "nowhere", {"backups"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, fmt::format("dossier de donnees introuvable : {}\n", (files.path() / "nowhere").string()));
  // A mistyped folder must not be created by the command that names it.
  EXPECT_FALSE(fs::exists(files.path() / "nowhere"));

  const test::TempDir served;
  RunningServer server(served.path());
  ASSERT_TRUE(server.answering()) << test::log_text(served.path());
  check_all(served.path(), "in the server");
}

TEST(CommandLine, VersionAndHelpNameTheProgramItsOptionsAndItsEnvironment) {
  const auto version = test::run_program({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, fmt::format("zel-davud {}\n", updates::kProgramVersion));

  const auto help = test::run_program({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--data-dir", "--port", "--headless", "--version", "command", "backups", "restore",
                           "ZEL_DAVUD_DATA_DIR", "ZEL_DAVUD_PORT", "ZEL_DAVUD_JWT_SECRET", "ZEL_DAVUD_BACKEND_URL",
                           "ZEL_DAVUD_BACKEND_KEY", "4180", "~/.local/share/zel-davud"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

// What the interface calls, as --help lists it: every desktop command on a line of its own, with
// the keys of its arguments.
TEST(CommandLine, HelpListsTheThirteenDesktopCommandsWithTheirArguments) {
  const std::pair<const char*, std::vector<std::string>> commands[] = {
      {"backup_now", {}},
      {"backup_now_cloud", {}},
      {"list_backups", {}},
      {"schedule_restore", {R"("filePath": texte)", R"("userId": texte ou null, facultatif)"}},
      {"copy_menu_photo", {R"("sourcePath": texte)"}},
      {"copy_media_file", {R"("sourcePath": texte)"}},
      {"cleanup_unused_media", {}},
      {"backfill_thumbnails", {}},
      {"list_monitors", {}},
      {"start_display_window", {R"("screenId": texte)", R"("monitorIndex": entier >= 0)"}},
      {"stop_display_window", {R"("screenId": texte)"}},
      {"get_lan_info", {}},
      {"restart_app", {}},
  };
  const auto help = test::run_program({"--help"});
  // Keyed by the first word of each line, so a command is found only when it starts its line. A
  // later line with the same first word would replace the earlier one.
  std::map<std::string, std::string> lines;
  std::istringstream in(help.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    lines[first] = line;
  }
  for (const auto& [name, args] : commands) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(lines.contains(name)) << help.out;
    for (const auto& arg : args) EXPECT_NE(lines[name].find(arg), std::string::npos) << lines[name];
    // A brace must appear exactly when the command has arguments: "list_monitors" must show none,
    // "stop_display_window" must show one.
    EXPECT_EQ(lines[name].find('{') == std::string::npos, args.empty()) << lines[name];
  }
}

// The parser's own mistakes, told in French as the rest of the program's texts.
TEST(CommandLine, AMistakeInTheCommandLineIsToldInFrench) {
  // These words go to run_program as they stand. An added --data-dir would give the bare
  // "--data-dir" case a value and hide its mistake. Port 70000 is a number, but above 65535, the
  // highest port.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"command"}, "argument manquant : nom"},
      {{"restore"}, "argument manquant : fichier"},
      {{"backup", "maintenant"}, "argument inattendu : maintenant"},
      {{"--bavard"}, "argument inattendu : --bavard"},
      {{"--port", "quatre"}, "valeur invalide pour --port : quatre"},
      {{"--port", "70000"}, "valeur invalide pour --port : 70000"},
      {{"--data-dir"}, "valeur manquante : --data-dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    const auto run = test::run_program(c.words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.error + "\nvoir zel-davud --help\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace zel
