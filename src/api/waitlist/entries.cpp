// Joining the waitlist, the staff list and the guest's ticket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/guards.hpp"
#include "api/kiosk/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/waitlist/routes.hpp"
#include "kiosk/device.hpp"
#include "kiosk/options.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "state/engine_env.hpp"
#include "waitlist/join.hpp"

namespace zel::api {
namespace {

// check_bounds applies this on both sides of zero, so it only limits how large the number may be:
// 0 or -1 passes on to create_waitlist_entry.
constexpr std::int64_t kMaxPartySize = 1000;
constexpr std::size_t kWaitlistMaxZones = 100;

// Active means any status outside these four, so a status added later shows up here until it is
// listed. The oldest come first, so beyond 200 rows it is the newest arrivals that are left out.
constexpr const char* kActiveEntries =
    "SELECT * FROM waitlist_entries WHERE status NOT IN ('seated', 'absent', 'cancelled', 'expired') "
    "ORDER BY created_at ASC LIMIT 200";
// Takes every status, newest first, so here the limit drops the oldest rows, the reverse of
// kActiveEntries.
constexpr const char* kRecent = "SELECT * FROM waitlist_entries ORDER BY created_at DESC LIMIT 200";

// The record ties each JSON name to its field and its text limit. kiosk_device_id counts only when
// staff send the request; join_waitlist ignores it from a kiosk.
struct CreateWaitlistEntryDto {
  std::optional<std::string> guest_name;
  std::optional<std::string> phone;
  std::int64_t guest_count = 0;
  std::vector<std::string> preferred_zone_ids;
  std::optional<std::string> accessibility_needs;
  std::optional<std::string> kiosk_device_id;

  static constexpr auto record =
      http::record("CreateWaitlistEntryDto",
                   http::member("guest_name", &CreateWaitlistEntryDto::guest_name).at_most(kMaxShortText, "nom"),
                   http::member("phone", &CreateWaitlistEntryDto::phone).at_most(kMaxPhoneText, "telephone"),
                   http::member("guest_count", &CreateWaitlistEntryDto::guest_count),
                   http::member("preferred_zone_ids", &CreateWaitlistEntryDto::preferred_zone_ids)
                       .at_most(kMaxIdText, "zone")
                       .or_default(),
                   http::member("accessibility_needs", &CreateWaitlistEntryDto::accessibility_needs)
                       .at_most(kMaxLongText, "besoins d'accessibilite")
                       .or_default(),
                   http::member("kiosk_device_id", &CreateWaitlistEntryDto::kiosk_device_id)
                       .at_most(kMaxIdText, "borne")
                       .or_default());
};

struct WaitlistQuery {
  std::optional<std::string> active_only;

  static constexpr auto record =
      http::record("WaitlistQuery", http::member("active_only", &WaitlistQuery::active_only).at_most(kMaxShortText))
          .last_query_value_wins();
};

// The record limits only texts, so the party size and the number of zones are checked here, before
// an entry is built from them.
void check_bounds(const CreateWaitlistEntryDto& dto) {
  check_range("nombre de personnes", dto.guest_count, -kMaxPartySize, kMaxPartySize);
  check_range("zones preferees", static_cast<std::int64_t>(dto.preferred_zone_ids.size()), 0, kWaitlistMaxZones);
}

// Who adds a party: a kiosk, or a staff member, who may name the kiosk the party stood at.
struct PartyAdder {
  // party_adder sets exactly one of the two, and join_waitlist relies on it: staff_id decides
  // whose kiosk id is stored.
  std::optional<std::string> kiosk_id{};
  std::optional<std::string> staff_id{};
};

// A request with a kiosk header is the kiosk's, whatever else it carries, within the kiosk's
// rate; staff may add parties unless manual entries are switched off.
PartyAdder party_adder(const AppState& state, const http::Request& request) {
  // The header's presence alone picks this path. There is no falling back to the staff check
  // below, whatever require_kiosk makes of the token.
  if (request.header(kiosk::kTokenHeader)) {
    auto kiosk_id = require_kiosk(state, request).id;
    // Anyone standing at a kiosk may join: its parties are counted.
    check_rate(*state.kiosk_joins, kiosk_id, state.clock->now());
    return {.kiosk_id = std::move(kiosk_id)};
  }
  // The role is checked before the setting is read, so the refusal about manual entries is only
  // reached by staff who may add parties.
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  // Kept in a local for as long as `manual` is used, since that may refer into it.
  const auto settings = state.settings->effective();
  const auto& manual = settings::setting_at(*settings, {"kiosk", "waitlist", "allow_manual_entry"});
  if (!settings::not_switched_off(manual)) {
    throw ApiError::bad_request("l'ajout manuel a la liste d'attente est desactive");
  }
  return {.staff_id = caller.sub};
}

// A kiosk's own id replaces the one in the body: kiosk "k1" sending kiosk_device_id "k2" is stored
// as "k1", with no user_id. A staff member's request keeps the body's "k2", or none, and carries
// their id as user_id.
http::Response join_waitlist(const AppState& state, http::Request&, CreateWaitlistEntryDto dto,
                             const PartyAdder& adder) {
  check_bounds(dto);
  const waitlist::NewEntry entry{.guest_name = dto.guest_name,
                                 .phone = dto.phone,
                                 .guest_count = dto.guest_count,
                                 .preferred_zone_ids = dto.preferred_zone_ids,
                                 .accessibility_needs = dto.accessibility_needs,
                                 .kiosk_device_id = adder.staff_id ? dto.kiosk_device_id : adder.kiosk_id,
                                 .user_id = adder.staff_id};
  return record_reply(waitlist::create_waitlist_entry(engine_env(state), entry));
}

// Only the exact text "1" asks for active entries; "true", "0" or no value gives the recent ones.
http::Response list_waitlist(const AppState& state, http::Request&, WaitlistQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), query.active_only == "1" ? kActiveEntries : kRecent,
                                  waitlist::WaitlistEntry::from_row));
}

// No guard runs in this handler: whoever has an entry's id can read its ticket. The reply is
// therefore built from public_ticket() and not from the whole entry, as the staff list is.
http::Response get_waitlist_ticket(const AppState& state, http::Request& request) {
  const auto entry = waitlist::load_waitlist_entry(*state.pool, std::string(request.param("id")));
  return record_reply(entry.public_ticket());
}

}  // namespace

// What the gate returns reaches the handler as its last argument: a PartyAdder for joining, the
// caller's claims for the list. Changing a gate's return type means changing its handler too.
void register_waitlist_entry_routes(Routes& routes) {
  routes.post("/api/waitlist", with_body<CreateWaitlistEntryDto>(party_adder, join_waitlist));
  routes.get("/api/waitlist", with_query<WaitlistQuery>(require_admin_gerant_chef_service_or_serveur, list_waitlist),
             Exec::Read);
  routes.get("/api/waitlist/:id/ticket", get_waitlist_ticket);
}

}  // namespace zel::api
