/*
 * Builds the get_lan_info command around an address finder given by the caller, so the answer does
 * not depend on one way of finding it.
 */
#include "commands/lan_info.hpp"

#include <fmt/format.h>

namespace zel::commands {

CommandFn lan_info_with(std::function<std::string()> lan_address) {
  return [lan_address = std::move(lan_address)](const CommandInput& input) -> nlohmann::json {
    // Looked up at each call, so a changed address shows in the next answer.
    const auto ip = lan_address();
    const auto port = input.state->lan_port;
    const auto base = fmt::format("http://{}:{}", ip, port);
    return {{"ip", ip},
            {"port", port},
            {"client_url", base + "/t/"},
            {"kitchen_url", base + "/kitchen"},
            {"server_url", base + "/server"},
            {"service_url", base + "/service"}};
  };
}

}  // namespace zel::commands
