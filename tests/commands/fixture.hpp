#pragma once
// Calls of the desktop commands through the dispatcher, as the shell makes them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"
#include "support/recording_shell.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel::test {

using commands::CommandReply;

// Dispatches and waits for the reply; nullopt when the name is not handled.
inline std::optional<CommandReply> call_command(commands::Dispatcher& target, const std::string& name,
                                                nlohmann::json args = nlohmann::json::object()) {
  return commands::call_and_wait(target, name, std::move(args));
}

// The command table with one command's run replaced.
inline std::vector<commands::CommandSpec> with_run(std::vector<commands::CommandSpec> table, const std::string& name,
                                                   commands::CommandFn run) {
  for (auto& command : table) {
    if (command.name == name) command.run = std::move(run);
  }
  return table;
}

// The real server's state behind the program's own command table; its clock stands still
// until a test moves it.
class CommandsTest : public ::testing::Test {
 protected:
  static inline const Instant kStart = *parse_rfc3339("2026-03-14T20:30:05.250+00:00");

  explicit CommandsTest(std::vector<commands::CommandSpec> table = commands::desktop_commands())
      : dispatcher(workers, app, std::move(table)) {
    dispatcher.register_state(server.state());
  }

  // The value of a call that must succeed.
  nlohmann::json value_of(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const auto reply = call_command(dispatcher, name, std::move(args));
    EXPECT_TRUE(reply && reply->ok) << name << ": " << (reply ? reply->error : "not handled");
    return reply && reply->ok ? reply->value : nlohmann::json();
  }
  // The text of a call that must fail.
  std::string error_of(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const auto reply = call_command(dispatcher, name, std::move(args));
    EXPECT_TRUE(reply && !reply->ok) << name << " answered " << (reply ? reply->value.dump() : "nothing");
    return reply ? reply->error : "";
  }

  const AppState& state() const { return server.state(); }

  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kStart);
  TestServer server{clock};
  RecordingShell app;
  http::WorkPool workers{2};
  commands::Dispatcher dispatcher;
};

}  // namespace zel::test
