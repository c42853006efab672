/*
 * Lets an admin see the running version and past updates, ask whether a newer one exists, and take
 * a backup before updating by hand. No handler here installs anything. Each one checks for an
 * admin first, then turns the result of the updates, backup or hosted code into JSON.
 */
#include "api/updates.hpp"

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "backup/backups.hpp"
#include "hosted/backend_call.hpp"
#include "updates/check.hpp"
#include "updates/history.hpp"
#include "updates/version_record.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

const std::string kVersion{updates::kProgramVersion};

http::Response updates_history(const AppState& state, http::Request& request) {
  require_admin(state, request);
  auto entries = nlohmann::ordered_json::array();
  for (const auto& entry : updates::update_history(*state.pool)) entries.push_back(entry.to_list_json());
  return json_reply(entries);
}

http::Response updates_status(const AppState& state, http::Request& request) {
  require_admin(state, request);
  const auto last = updates::last_update(*state.pool);
  // With no update on record, "last_update" is present and null.
  return json_reply(json{{"current_version", kVersion}, {"last_update", last ? last->to_map_json() : json()}});
}

http::Response prepare_manual(const AppState& state, http::Request& request) {
  const auto caller = require_admin(state, request);
  // Declared outside the try so that the reply can be built after it.
  backup::BackupInfo backup;
  try {
    // The log entry is added through the write that `create_backup` hands to the callback, because
    // it needs the path of the backup just made. An exception from either the backup or the log
    // ends as a bad request.
    backup = backup::create_backup(
        *state.pool, *state.clock, state.data_dir, backup::kManualBackup,
        [&](db::Write& write, const backup::BackupInfo& made) {
          activity::log_activity(
              write, *state.clock,
              {.user_id = caller.sub, .action = "update.prepared", .module = "update", .detail = made.path});
        });
  } catch (const std::exception& e) {
    throw as_bad_request(e);
  }
  return json_reply(json{{"backup", backup.to_json()}, {"current_version", kVersion}});
}

http::Response check(const AppState& state, http::Request& request) {
  require_admin(state, request);
  try {
    auto result = updates::check_for_update(hosted::configured_endpoint(state.data_dir)).to_json();
    result["checked"] = true;
    return json_reply(result);
  } catch (const hosted::HostedError& e) {
    // A failed call to the hosted service is a normal reply with "checked" false.
    // "update_available" is then false only because nothing could be learned, so read "checked"
    // first. Other exceptions pass through.
    return json_reply(json{{"checked", false}, {"error", e.what()}, {"update_available", false}});
  }
}

http::Response changelog(const AppState& state, http::Request& request) {
  require_admin(state, request);
  // A single fixed entry for the running version; the update history is not consulted.
  return json_reply(
      json{{"entries", json::array({json{{"notes", "Version en cours d'utilisation."}, {"version", kVersion}}})}});
}

}  // namespace

void register_updates_routes(Routes& routes) {
  routes.get("/api/updates/history", updates_history, Exec::Blocking);
  routes.get("/api/updates/status", updates_status);
  routes.post("/api/updates/prepare-manual", prepare_manual, Exec::Blocking);
  routes.post("/api/updates/check", check, Exec::Blocking);
  routes.get("/api/updates/changelog", changelog);
}

}  // namespace zel::api
