/*
 * Checks what the dispatcher does around a command: which names it handles, when it requires the
 * registered state, how it checks arguments, and how a result or an exception becomes a reply.
 * Most tests use the program's own table with nearly all functions emptied, so a call that passes
 * the checks ends in a "non disponible" error instead of a real backup or restart. The last test
 * brings its own table of two commands to see what comes back from functions that do run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/dispatch.hpp"
#include "commands/fixture.hpp"
#include "support/recording_shell.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using Reply = test::CommandReply;

// The table with only the window commands built, which reach nothing but the recording shell: the
// others would run against an empty state (no pool) or restart the test program.
std::vector<commands::CommandSpec> unbuilt() {
  auto table = commands::desktop_commands();
  for (auto& command : table) {
    // Emptying run keeps the name and the argument rules in the table, so the call is still
    // handled and checked before it is answered as not available. The suffix matches both
    // start_display_window and stop_display_window.
    if (!command.name.ends_with("display_window") && command.name != "list_monitors") command.run = {};
  }
  return table;
}

class Dispatch : public ::testing::Test {
 protected:
  // An empty optional means that the name was not handled; a handled call gives a Reply even when
  // it fails.
  std::optional<Reply> call(commands::Dispatcher& target, const std::string& name, json args = json::object()) {
    return test::call_command(target, name, std::move(args));
  }
  std::optional<Reply> call(const std::string& name, json args = json::object()) {
    return call(dispatcher, name, std::move(args));
  }

  // The shell and the workers must be declared before the dispatcher, which is constructed with
  // both and is destroyed before them.
  test::RecordingShell app;
  http::WorkPool workers{2};
  commands::Dispatcher dispatcher{workers, app, unbuilt()};
};

const std::vector<std::string> kCommands = {
    "backup_now",          "backup_now_cloud",     "list_backups",        "schedule_restore", "copy_menu_photo",
    "copy_media_file",     "cleanup_unused_media", "backfill_thumbnails", "list_monitors",    "start_display_window",
    "stop_display_window", "get_lan_info",         "restart_app"};

TEST_F(Dispatch, OnlyTheThirteenExactNamesAreHandled) {
  dispatcher.register_state(AppState{});
  // One object carries the arguments of all the commands, which works because fields a command
  // does not know are ignored. Only handling is checked here: most of these replies are errors.
  for (const auto& name : kCommands)
    EXPECT_TRUE(call(name, {{"filePath", "f"}, {"sourcePath", "s"}, {"screenId", "e"}, {"monitorIndex", 0}})) << name;
  // Near misses in case, spaces, dash and length: a name must match whole, with no trimming or
  // folding.
  for (const auto* name : {"LIST_BACKUPS", "List_backups", "list_backups ", " list_backups", "list-backups", "",
                           "list_backup", "dispatch_command"}) {
    EXPECT_FALSE(call(name)) << name;
  }
}

TEST_F(Dispatch, CommandsThatTakeTheStateAreRefusedUntilItIsRegistered) {
  // The arguments are valid in each row, so the refusal can come only from the missing state.
  const std::vector<std::pair<std::string, json>> takes_state = {
      {"backup_now", json::object()},
      {"list_backups", json::object()},
      {"schedule_restore", {{"filePath", "/tmp/a.db"}, {"userId", nullptr}}},
      {"copy_media_file", {{"sourcePath", "/tmp/a.png"}}},
      {"start_display_window", {{"screenId", "s1"}, {"monitorIndex", 0}}},
      {"get_lan_info", json::object()},
      {"restart_app", json::object()},
  };
  for (const auto& [name, args] : takes_state) {
    const auto reply = call(name, args);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->error, "etat de l'application indisponible pour la commande " + name);
  }
  // Those that take only the application handle do run.
  EXPECT_EQ(call("list_monitors")->error, "fenetre principale introuvable");
  EXPECT_TRUE(call("stop_display_window", {{"screenId", "s1"}})->ok);

  // Once the state is registered, the same call gets past that check and fails one step later, at
  // its emptied function.
  dispatcher.register_state(AppState{});
  EXPECT_EQ(call("list_backups")->error, "commande list_backups non disponible");
}

TEST_F(Dispatch, ArgumentsAreCheckedBeforeTheCommandRuns) {
  dispatcher.register_state(AppState{});
  const std::string restore = "schedule_restore";
  const std::string display = "start_display_window";
  // A required argument that is absent and one of the wrong kind get different messages. Values
  // are not converted: the text "0" is refused as an index just like -1 and 1.5. Arguments sent as
  // an array are refused as a whole, before any field is looked for.
  const std::vector<std::tuple<std::string, json, std::string>> refused = {
      {restore, json::object(), "argument manquant pour la commande schedule_restore: filePath"},
      {restore, {{"filePath", 12}}, "argument invalide pour la commande schedule_restore: filePath doit etre un texte"},
      {restore,
       {{"filePath", "/a.db"}, {"userId", 7}},
       "argument invalide pour la commande schedule_restore: userId doit etre un texte ou null"},
      {display,
       {{"screenId", "s"}, {"monitorIndex", -1}},
       "argument invalide pour la commande start_display_window: monitorIndex doit etre un entier positif ou nul"},
      {display,
       {{"screenId", "s"}, {"monitorIndex", 1.5}},
       "argument invalide pour la commande start_display_window: monitorIndex doit etre un entier positif ou nul"},
      {display,
       {{"screenId", "s"}, {"monitorIndex", "0"}},
       "argument invalide pour la commande start_display_window: monitorIndex doit etre un entier positif ou nul"},
      {display, {{"monitorIndex", 0}}, "argument manquant pour la commande start_display_window: screenId"},
      {"copy_menu_photo", json::array({"/a.png"}),
       "arguments invalides pour la commande copy_menu_photo: un objet est attendu"},
  };
  for (const auto& [name, args, message] : refused) {
    const auto reply = call(name, args);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, message) << args.dump();
  }
  // Accepted kinds reach the command (which is not built yet).
  for (const auto& args : {json{{"filePath", "/a.db"}}, json{{"filePath", "/a.db"}, {"userId", nullptr}},
                           json{{"filePath", "/a.db"}, {"userId", "u1"}, {"extra", true}}}) {
    EXPECT_EQ(call(restore, args)->error, "commande schedule_restore non disponible") << args.dump();
  }
  // Index 3 is a valid argument because it is a whole number not below zero. Whether such a
  // monitor exists is for the command to find out, so this error is the command's own.
  EXPECT_EQ(call(display, {{"screenId", "s"}, {"monitorIndex", 3}})->error, "fenetre principale introuvable");
  // Null arguments count as none, unlike the array above, so a command that requires nothing
  // accepts them.
  EXPECT_EQ(call("backup_now", nullptr)->error, "commande backup_now non disponible");
}

TEST_F(Dispatch, ABuiltCommandAnswersItsValueOrItsErrorText) {
  // The third field tells whether the command needs the state. It is true for "echo", which reads
  // input.state, and false for "fail", which does not touch it.
  std::vector<commands::CommandSpec> table = {
      {"echo",
       {{"screenId", commands::ArgKind::Text}},
       true,
       [](const commands::CommandInput& input) {
         // The lookup with at() relies on the declared Text argument: a call without screenId is
         // refused before this function runs.
         return json{{"screen", input.args.at("screenId")},
                     {"port", input.state->lan_port},
                     {"main", input.app.has_window(shell::kMainWindow)}};
       }},
      {"fail", {}, false, [](const commands::CommandInput&) -> json { throw std::runtime_error("disque plein"); }},
  };
  commands::Dispatcher custom(workers, app, std::move(table));
  AppState state;
  // A port set only here shows in the reply that the function was given the registered state.
  state.lan_port = 4321;
  custom.register_state(state);

  const auto echoed = call(custom, "echo", {{"screenId", "ecran-1"}});
  ASSERT_TRUE(echoed && echoed->ok);
  EXPECT_EQ(echoed->value, (json{{"screen", "ecran-1"}, {"port", 4321}, {"main", true}}));
  // The exception does not reach the caller: its what() text becomes the error of an ordinary
  // reply.
  const auto failed = call(custom, "fail");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_EQ(failed->error, "disque plein");
}

}  // namespace
}  // namespace zel
