/*
 * Keeps one JSON document under a single settings key and lets it be chosen once. The read returns
 * the stored document or a default one; the write checks the profile word and the number of
 * activities, then loads, tests and rewrites the document in one transaction. Both handlers load
 * through the same function, so a missing row and an unusable one look alike to them. What closes
 * the choice is a selected_at that is not null, not the mere presence of the row.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "api/dashboard/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/api_error.hpp"
#include "db/write.hpp"
#include "http/record.hpp"
#include "settings/json_text.hpp"
#include "settings/store.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

constexpr const char* kProfileKey = "establishment_profile";
constexpr std::array<std::string_view, 7> kProfiles = {"RESTAURANT", "PIZZERIA", "FAST_FOOD", "COFFEE_SHOP",
                                                       "BAKERY",     "SNACK",    "OTHER"};
// Far above the eight words the screen offers; the row is read by every dashboard.
constexpr std::size_t kMaxActivities = 64;

struct SetProfileDto {
  std::string profile;
  std::vector<std::string> custom_activities;

  static constexpr auto record = http::record(
      "SetProfileDto", http::member("profile", &SetProfileDto::profile).at_most(kMaxShortText),
      http::member("custom_activities", &SetProfileDto::custom_activities).at_most(kMaxActivityText).or_default());
};

// Serves both as the reply before a selection and as the base that set_profile fills in; its null
// selected_at is what leaves the selection open.
json default_profile() {
  return json{{"custom_activities", json::array()},
              {"profile", "OTHER"},
              {"profile_version", 1},
              {"selected_at", nullptr},
              {"updated_at", nullptr}};
}

// The stored document; the default one when there is no row, or its text is no JSON object.
json load_establishment_profile(db::Database& db) {
  const auto text = settings::read_value(db, kProfileKey);
  auto stored = text ? settings::parse_stored_json(*text) : std::nullopt;
  // set_profile assigns by key, and nlohmann's operator[] throws for a string key on an array or a
  // number, so such a document must not get past here.
  return stored && stored->is_object() ? std::move(*stored) : default_profile();
}

// A document without the key counts as not selected, like one that holds null there; another
// value, even an empty string, closes the selection.
bool already_selected(const json& document) {
  const auto at = document.find("selected_at");
  return at != document.end() && !at->is_null();
}

void check_activities(const std::vector<std::string>& activities) {
  // 64 entries pass and 65 are refused; the message takes its figure from the same constant.
  if (activities.size() > kMaxActivities) {
    throw ApiError::bad_request("trop d'activites (" + std::to_string(kMaxActivities) + " au plus)");
  }
}

http::Response get_profile(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return json_reply(load_establishment_profile(connection.db()));
}

http::Response set_profile(const AppState& state, http::Request&, SetProfileDto dto, const auth::Claims& caller) {
  // The match is exact and case-sensitive: "PIZZERIA" passes, "pizzeria" is refused.
  if (std::find(kProfiles.begin(), kProfiles.end(), dto.profile) == kProfiles.end()) {
    throw ApiError::bad_request("profil d'etablissement invalide");
  }
  check_activities(dto.custom_activities);
  // The once-only test and the write in one transaction: of two selections at once, one wins.
  const auto document = db::write(*state.pool, [&](db::Write& write) {
    auto stored = load_establishment_profile(write.db());
    if (already_selected(stored)) {
      throw ApiError::bad_request(
          "le profil d'etablissement a deja ete configure a l'installation et ne peut plus etre change");
    }
    // One reading of the clock, so that selected_at and updated_at are equal.
    const auto now = now_rfc3339(*state.clock);
    // These five keys are overwritten one by one; another key already in the stored document is
    // kept and written back.
    stored["profile"] = dto.profile;
    stored["profile_version"] = 1;
    stored["custom_activities"] = dto.custom_activities;
    stored["selected_at"] = now;
    stored["updated_at"] = now;
    settings::write_value(write.db(), *state.clock, kProfileKey, stored.dump());
    // Comes after the once-only test, so a refused selection never reaches the log.
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub, .action = "dashboard.profile_selected", .module = "dashboard"});
    return stored;
  });
  return json_reply(document);
}

}  // namespace

void register_dashboard_profile_routes(Routes& routes) {
  routes.get("/api/dashboard/profile", get_profile);
  routes.post("/api/dashboard/profile", with_body<SetProfileDto>(require_admin, set_profile));
}

}  // namespace zel::api
