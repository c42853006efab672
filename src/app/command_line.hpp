#pragma once
// The command line: the server's options, and the desktop commands run from a shell, for a
// server without windows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace zel {

struct DesktopCommand {
  std::string name;
  std::string args;  // a JSON object as typed; empty for none
};

struct CommandLine {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::uint16_t> port;
  bool headless = false;
  // `command NAME [ARGS]`, `backup`, `backups` or `restore FILE`.
  std::optional<DesktopCommand> command;
};

// What the command line asks for, or the exit status once it has been answered already
// (--help, --version, a mistake in it).
std::variant<CommandLine, int> parse_command_line(int argc, char** argv);

// Runs the command in the program that holds the data folder, through its local channel, or
// in this process when none does (the start-up without the LAN server). Prints the JSON
// answer and returns 0, or prints the error and returns 1.
int run_desktop_command(const std::filesystem::path& data_dir, std::uint16_t port, const DesktopCommand& command);

}  // namespace zel
