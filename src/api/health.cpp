#include "api/health.hpp"

#include <SQLiteCpp/Database.h>

#include "api/routes.hpp"
#include "db/statement.hpp"
#include "devices/seen_window.hpp"
#include "platform/network.hpp"
#include "settings/lookup.hpp"
#include "settings/store.hpp"

namespace zel::api {
namespace {

constexpr const char* kProbe = "SELECT 1";
constexpr const char* kAllDevices = "SELECT COUNT(*) FROM connected_devices";
constexpr const char* kDefaultServerName = "Mirvo Server";

http::Response health(const AppState&, http::Request&) {
  return json_reply(nlohmann::json{{"product", "Mirvo"}, {"status", "ok"}});
}

template <class T, class Fn>
T or_default(T fallback, Fn fn) {
  try {
    return fn();
  } catch (const std::exception&) {
    return fallback;
  }
}

// The name stored in the settings as saved, without the defaults.
std::string server_name(db::Database& db) {
  const auto document = settings::read_stored_settings(db).value_or(nlohmann::json());
  const auto& name = settings::setting_at(document, {"network", "server_name"});
  return name.is_string() ? name.get<std::string>() : kDefaultServerName;
}

http::Response server_status(const AppState& state, platform::RecentLanAddress& lan_address) {
  const auto lan_ip = lan_address.get();
  bool db_ok = false;
  std::int64_t active = 0;
  std::int64_t total = 0;
  std::string name = kDefaultServerName;
  try {
    auto connection = state.pool->acquire();
    auto& db = connection.db();
    // Writes refused on a full disk or stopped after a failed sync: the database does not serve.
    db_ok = state.pool->writes().taking_writes() &&
            or_default(false, [&] { return db::query_scalar<std::int64_t>(db, kProbe) == 1; });
    active = or_default<std::int64_t>(0, [&] {
      return db::query_scalar<std::int64_t>(db, kActiveDevicesSql, devices::seen_window_start(state.clock->now()));
    });
    total = or_default<std::int64_t>(0, [&] { return db::query_scalar<std::int64_t>(db, kAllDevices); });
    name = or_default<std::string>(kDefaultServerName, [&] { return server_name(db); });
  } catch (const db::DbError&) {
    // no connection: every figure keeps its fallback
  }
  return json_reply(nlohmann::json{
      {"connected_devices_active", active},
      {"connected_devices_total", total},
      {"db_ok", db_ok},
      {"lan_ip", lan_ip},
      {"port", state.lan_port},
      {"server_name", name},
      {"status", db_ok ? "ok" : "erreur"},
  });
}

}  // namespace

void register_health_routes(Routes& routes) {
  routes.get("/api/health", health);
  // Kept for the life of the routes: the address is asked of the system every few seconds at
  // most, yet a change of network shows within them.
  routes.get("/api/server/status",
             [lan_address = std::make_shared<platform::RecentLanAddress>()](const AppState& state, http::Request&) {
               return server_status(state, *lan_address);
             });
}

}  // namespace zel::api
