#include "api/setup.hpp"

#include <boost/asio/ip/address.hpp>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/mod.hpp"
#include "auth/tokens.hpp"
#include "seed/demo_data.hpp"
#include "setup/cloud_restore.hpp"
#include "setup/first_admin.hpp"
#include "setup/first_run.hpp"
#include "setup/table_generation.hpp"
#include "setup/wizard.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

struct CreateAdminDto {
  setup::FirstAdminRequest request;

  static CreateAdminDto read(http::FieldReader& r) {
    return {{r.required<std::string>("name"), r.required<std::string>("username"), r.required<std::string>("password"),
             r.required<std::string>("email")}};
  }
};

struct RestoreCloudDto {
  std::string email;

  static RestoreCloudDto read(http::FieldReader& r) { return {r.required<std::string>("email")}; }
};

struct StepDto {
  std::int64_t step;

  static StepDto read(http::FieldReader& r) { return {r.required<std::int64_t>("step")}; }
};

struct GenerateTablesDto {
  setup::TableGeneration generation;

  // An absent prefix or seats takes its default; an explicit null is refused like a wrong type.
  static GenerateTablesDto read(http::FieldReader& r) {
    setup::TableGeneration g;
    g.zone_name = r.required<std::string>("zone_name");
    g.count = r.required<std::int64_t>("count");
    g.prefix = r.has("prefix") ? r.required<std::string>("prefix") : "T";
    g.seats = r.has("seats") ? r.required<std::int64_t>("seats") : 4;
    return {std::move(g)};
  }
};

http::Response get_needs_admin(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  return json_reply(json{{"needs_admin", setup::needs_admin(connection.db())}});
}

// The operations that need no session token act only for the main PC itself (its desktop
// window or a browser on it): on a new installation any device of the network could
// otherwise take the administrator account or replace the data.
void require_loopback(const http::Request& request) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(request.remote_ip, ec);
  const bool loopback =
      !ec && (address.is_loopback() ||
              (address.is_v6() && address.to_v6().is_v4_mapped() &&
               boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_loopback()));
  if (!loopback) throw ApiError::forbidden();
}

http::Response create_first_admin(const AppState& state, http::Request& request, CreateAdminDto dto) {
  require_loopback(request);
  const auto user = setup::create_first_admin(state, dto.request);
  std::string token;
  try {
    token = auth::issue_token(*state.jwt_secret, user);
  } catch (const auth::TokenError& e) {
    throw ApiError::bad_request(e.what());
  }
  activity::log_activity(*state.pool, {.user_id = user.id, .action = "auth.first_admin_created", .module = "auth"});
  return json_reply(auth::login_response(token, user));
}

http::Response restore_cloud(const AppState& state, http::Request& request, RestoreCloudDto dto) {
  require_loopback(request);
  const auto email = setup::stage_cloud_restore(state, dto.email);
  activity::log_activity(*state.pool,
                         {.action = "backup.cloud_restore_scheduled", .module = "sauvegarde", .detail = email});
  setup::restart_soon(state);
  return ok_reply();
}

http::Response get_setup_state(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return json_reply(setup::load_wizard_state(connection.db()));
}

http::Response restart_setup(const AppState& state, http::Request& request) {
  require_admin(state, request);
  return json_reply(setup::restart_wizard(*state.pool));
}

http::Response record_setup_step(const AppState& state, http::Request& request, StepDto dto) {
  require_admin(state, request);
  auto progress = setup::record_step(*state.pool, dto.step);
  broadcast_event(state, ws::WsEvent::make("setup.step.completed", json{{"step", dto.step}}));
  return json_reply(progress);
}

http::Response complete_setup(const AppState& state, http::Request& request) {
  require_admin(state, request);
  return json_reply(setup::complete_wizard(*state.pool));
}

http::Response generate_tables(const AppState& state, http::Request& request, GenerateTablesDto dto) {
  require_admin(state, request);
  const auto made = setup::generate_tables(*state.pool, dto.generation);
  return json_reply(json{{"tables_created", made.tables_created}, {"zone_id", made.zone_id}});
}

http::Response generate_demo_data(const AppState& state, http::Request& request) {
  require_admin(state, request);
  {
    auto connection = state.pool->acquire();
    if (!seed::is_blank_installation(connection.db())) throw ApiError::bad_request(seed::kNotBlankInstallation);
  }
  std::vector<seed::DemoAccount> accounts;
  try {
    accounts = seed::seed_demo_data(*state.pool);
  } catch (const std::runtime_error& e) {
    // A database or hashing failure: nothing was written, and the text says why.
    throw ApiError::bad_request(e.what());
  }
  auto listed = nlohmann::ordered_json::array();
  for (const auto& account : accounts) listed.push_back(account.to_json());
  return json_reply(nlohmann::ordered_json{{"ok", true}, {"demo_accounts", std::move(listed)}});
}

}  // namespace

void register_setup_routes(Routes& routes) {
  routes.get("/api/setup/needs-admin", get_needs_admin);
  routes.post("/api/setup/create-admin", with_body<CreateAdminDto>(create_first_admin), Exec::Blocking);
  routes.post("/api/setup/restore-cloud", with_body<RestoreCloudDto>(restore_cloud), Exec::Blocking);
  routes.get("/api/setup/state", get_setup_state);
  routes.post("/api/setup/start", restart_setup);
  routes.post("/api/setup/step", with_body<StepDto>(record_setup_step));
  routes.post("/api/setup/complete", complete_setup);
  routes.post("/api/setup/reset", restart_setup);
  routes.post("/api/setup/generate-tables", with_body<GenerateTablesDto>(generate_tables));
  routes.post("/api/setup/demo-data", generate_demo_data, Exec::Hashing);
}

}  // namespace zel::api
