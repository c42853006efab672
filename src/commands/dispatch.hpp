#pragma once
// The handler of the desktop commands that the interface calls through the shell's channel.
// The channel exists only in the program's own windows; the LAN server never reaches it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/work_pool.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace zel::commands {

enum class ArgKind {
  Text,        // a JSON string
  TextOrNull,  // a JSON string or null; a missing key counts as null
  Index,       // a JSON integer, zero or more
};

struct ArgSpec {
  std::string key;
  ArgKind kind;
};

// What a running command receives: its checked arguments and what the shell supplies.
struct CommandInput {
  const nlohmann::json& args;
  const AppState* state;  // set once the start-up registered it
  shell::Shell& app;
};

// A command answers its JSON value, or throws: the exception's text is what the interface's
// call is rejected with.
using CommandFn = std::function<nlohmann::json(const CommandInput&)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  bool takes_state = false;  // refused until the start-up registered the shared state
  CommandFn run;             // empty while the command is not built
};

// The 13 commands of the desktop interface.
std::vector<CommandSpec> desktop_commands();

class Dispatcher {
 public:
  Dispatcher(http::WorkPool& workers, shell::Shell& app, std::vector<CommandSpec> commands = desktop_commands());

  // Gives the commands that take it the shared state; done once, after a successful start-up.
  void register_state(AppState state);
  bool has_state() const;
  // Whether the name is exactly one of the commands.
  bool knows(const std::string& name) const;

  // False, and nothing else, for a name that is not exactly one of the commands. Otherwise
  // the call is answered later from a worker: arguments and supplied values are checked
  // before the command runs.
  bool dispatch(shell::CommandCall call);

 private:
  void execute(const CommandSpec& command, const shell::CommandCall& call) const;

  http::WorkPool& workers_;
  shell::Shell& app_;
  std::vector<CommandSpec> commands_;
  mutable std::mutex mutex_;
  std::optional<AppState> state_;
};

// What a call came back with: its value, or the text it was rejected with.
struct CommandReply {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

// Dispatches the call and waits for its answer, however long the command takes (a backup of a
// large database); nullopt when the name is not a command.
std::optional<CommandReply> call_and_wait(Dispatcher& dispatcher, std::string name, nlohmann::json args);

// The answer to a name that is not one of the commands.
std::string unknown_command_message(const std::string& name);

}  // namespace zel::commands
