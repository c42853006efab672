/*
 * Links the monitor and screen window commands to the shell's functions, which do the work.
 */
#include "commands/display_windows.hpp"

#include <stdexcept>

#include "shell/display_windows.hpp"

namespace zel::commands {

nlohmann::json list_monitors(const CommandInput& input) { return shell::list_monitor_infos(input.app); }

nlohmann::json start_display_window(const CommandInput& input) {
  // The index converts straight to an unsigned size because the dispatcher has already refused
  // negative numbers.
  const auto failure =
      shell::open_display_window(input.app, input.state->lan_port, input.args.at("screenId").get<std::string>(),
                                 input.args.at("monitorIndex").get<std::size_t>());
  // Throwing turns the returned failure text into the call's rejection.
  if (failure) throw std::runtime_error(*failure);
  return nullptr;
}

nlohmann::json stop_display_window(const CommandInput& input) {
  shell::close_display_window(input.app, input.args.at("screenId").get<std::string>());
  return nullptr;
}

}  // namespace zel::commands
