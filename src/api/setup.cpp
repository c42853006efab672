/*
 * Carries an installation from its first start to a usable state. Creating the first administrator
 * and staging a cloud restore cannot ask for a sign-in, so they demand a call from this machine
 * and then the server's own origin. Everything that changes the wizard, the tables or the demo
 * data demands an administrator. Handlers with a body receive their guard through with_body, while
 * those without one must call it themselves before any other work.
 */
#include "api/setup.hpp"

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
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

// The body is the engine's request itself.
struct CreateAdminDto : setup::FirstAdminRequest {
  // These bounds are checked after the loopback guard and before the handler, so an overlong
  // password never reaches setup::create_first_admin.
  static constexpr auto record =
      http::record("CreateAdminDto", http::member("name", &CreateAdminDto::name).at_most(kMaxShortText),
                   http::member("username", &CreateAdminDto::username).at_most(kMaxShortText),
                   http::member("password", &CreateAdminDto::password).at_most(kMaxShortText),
                   http::member("email", &CreateAdminDto::email).at_most(kMaxEmailText));
};

struct RestoreCloudDto {
  std::string email;

  static constexpr auto record =
      http::record("RestoreCloudDto", http::member("email", &RestoreCloudDto::email).at_most(kMaxEmailText));
};

struct StepDto {
  std::int64_t step = 0;

  static constexpr auto record = http::record("StepDto", http::member("step", &StepDto::step));
};

struct GenerateTablesDto : setup::TableGeneration {
  // The body is passed to setup::generate_tables as it stands, defaults included: one giving only
  // a zone_name and a count of 10 asks for prefix "T" and 4 seats.
  static constexpr auto record =
      http::record("GenerateTablesDto", http::member("zone_name", &GenerateTablesDto::zone_name).at_most(kMaxShortText),
                   http::member("count", &GenerateTablesDto::count),
                   http::member("prefix", &GenerateTablesDto::prefix).at_most(kMaxShortText).or_default("T"),
                   http::member("seats", &GenerateTablesDto::seats).or_default(4));
};

// Takes no guard, since the question must be answerable before any account exists to sign in with.
http::Response get_needs_admin(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  return json_reply(json{{"needs_admin", setup::needs_admin(connection.db())}});
}

// The first run's guard is the address; the page's origin is judged after the body's texts.
void require_this_machine(const AppState&, const http::Request& request) { require_loopback(request); }

http::Response create_first_admin(const AppState& state, http::Request& request, CreateAdminDto dto) {
  require_own_origin(state, request);
  const auto user =
      setup::create_first_admin(*state.pool, *state.clock, state.data_dir, *state.local_verification, dto);
  // The reply carries a token for the account just created, so the new administrator is signed in
  // without a separate login.
  return json_reply(auth::login_response(auth::issue_token(*state.jwt_secret, user, state.clock->now()), user));
}

http::Response restore_cloud(const AppState& state, http::Request& request, RestoreCloudDto dto) {
  require_own_origin(state, request);
  const auto email = setup::stage_cloud_restore(*state.pool, state.data_dir, *state.local_verification, dto.email);
  // Logged only once staging has returned: if it throws, there is neither an entry nor a restart.
  activity::log_activity(*state.pool, *state.clock,
                         {.action = "backup.cloud_restore_scheduled", .module = "sauvegarde", .detail = email});
  // Without an app handle the caller gets the same reply, but no restart is requested here.
  if (state.app_handle) setup::restart_soon();
  return ok_reply();
}

http::Response get_setup_state(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return json_reply(setup::load_wizard_state(connection.db()));
}

// Registered for both "start" and "reset", so a change here affects the two routes alike.
http::Response restart_setup(const AppState& state, http::Request& request) {
  require_admin(state, request);
  return json_reply(setup::restart_wizard(*state.pool, *state.clock));
}

// The claims go unused but must stay in the signature: require_admin returns them, and
// detail::guarded passes on whatever a guard returns.
http::Response record_setup_step(const AppState& state, http::Request&, StepDto dto, const auth::Claims&) {
  return json_reply(setup::record_step(*state.pool, *state.clock, *state.events, dto.step));
}

http::Response complete_setup(const AppState& state, http::Request& request) {
  require_admin(state, request);
  return json_reply(setup::complete_wizard(*state.pool, *state.clock));
}

http::Response generate_tables(const AppState& state, http::Request&, GenerateTablesDto dto, const auth::Claims&) {
  const auto made = setup::generate_tables(*state.pool, *state.clock, dto);
  return json_reply(json{{"tables_created", made.tables_created}, {"zone_id", made.zone_id}});
}

http::Response generate_demo_data(const AppState& state, http::Request& request) {
  require_admin(state, request);
  {
    // The inner scope gives this connection back before seeding starts, so the request does not
    // hold one while seed_demo_data draws on the same pool.
    auto connection = state.pool->acquire();
    if (!seed::is_blank_installation(connection.db())) throw ApiError::bad_request(seed::kNotBlankInstallation);
  }
  std::vector<seed::DemoAccount> accounts;
  try {
    accounts = seed::seed_demo_data(*state.pool, *state.clock);
  } catch (const std::runtime_error& e) {
    // A database failure: nothing was written, and the text says why.
    throw as_bad_request(e);
  }
  // An ordered array and object keep "ok" ahead of "demo_accounts"; a plain json object would sort
  // its keys and reverse them.
  auto listed = nlohmann::ordered_json::array();
  for (const auto& account : accounts) listed.push_back(account.to_json());
  return json_reply(nlohmann::ordered_json{{"ok", true}, {"demo_accounts", std::move(listed)}});
}

}  // namespace

void register_setup_routes(Routes& routes) {
  routes.get("/api/setup/needs-admin", get_needs_admin);
  // This route and the restore replace the writers' pool, the default for a POST, with
  // Exec::Blocking, so their longer work does not occupy a writer.
  routes.post("/api/setup/create-admin", with_body<CreateAdminDto>(require_this_machine, create_first_admin),
              Exec::Blocking);
  routes.post("/api/setup/restore-cloud", with_body<RestoreCloudDto>(require_this_machine, restore_cloud),
              Exec::Blocking);
  routes.get("/api/setup/state", get_setup_state);
  routes.post("/api/setup/start", restart_setup);
  routes.post("/api/setup/step", with_body<StepDto>(require_admin, record_setup_step));
  routes.post("/api/setup/complete", complete_setup);
  routes.post("/api/setup/reset", restart_setup);
  routes.post("/api/setup/generate-tables", with_body<GenerateTablesDto>(require_admin, generate_tables));
  // Seeding creates accounts, so it runs where password hashing belongs instead of on the writers'
  // pool.
  routes.post("/api/setup/demo-data", generate_demo_data, Exec::Hashing);
}

}  // namespace zel::api
