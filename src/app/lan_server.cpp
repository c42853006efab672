/*
 * Joins the HTTP server to the runtime's contexts and pools and to the app built from the state.
 */
#include "app/lan_server.hpp"

#include "api/route_table.hpp"

namespace zel {

LanServer::LanServer(Runtime& runtime, AppState state, http::BodyTime body_time)
    : server_(runtime.io_contexts(), runtime.pools(), api::build_app(std::move(state)), body_time) {}

void LanServer::listen(const std::string& address, std::uint16_t port) { server_.listen(address, port); }

}  // namespace zel
