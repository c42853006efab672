#pragma once

#include <functional>
#include <string>

#include "commands/dispatch.hpp"

namespace zel::commands {

// `get_lan_info`: the addresses at which the LAN's devices reach this PC, built on the address
// `lan_address` finds (the machine's own in the program).
CommandFn lan_info_with(std::function<std::string()> lan_address);

}  // namespace zel::commands
