#include "app/lan_server.hpp"

#include "api/route_table.hpp"

namespace zel {

LanServer::LanServer(Runtime& runtime, AppState state)
    : server_(runtime.io_contexts(), runtime.pools(), api::build_app(std::move(state))) {}

void LanServer::listen(const std::string& address, std::uint16_t port) { server_.listen(address, port); }

}  // namespace zel
