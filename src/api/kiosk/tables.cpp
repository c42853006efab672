// The tables a kiosk may offer, and its holds on them.

#include <cstdint>
#include <optional>
#include <string>

#include "api/kiosk/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/signed_decimal.hpp"
#include "kiosk/free_tables.hpp"
#include "kiosk/holds.hpp"
#include "kiosk/options.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

struct FreeTablesQuery {
  // Kept as text rather than a number, so that a value the parser rejects can fall back to a
  // default instead of refusing the request.
  std::optional<std::string> guest_count;

  static constexpr auto record =
      http::record("FreeTablesQuery", http::member("guest_count", &FreeTablesQuery::guest_count).at_most(kMaxShortText))
          .last_query_value_wins();
};

struct CreateHoldDto {
  std::string session_id;
  std::string table_id;
  std::int64_t guest_count = 0;

  static constexpr auto record =
      http::record("CreateHoldDto", http::member("session_id", &CreateHoldDto::session_id).at_most(kMaxIdText),
                   http::member("table_id", &CreateHoldDto::table_id).at_most(kMaxIdText),
                   http::member("guest_count", &CreateHoldDto::guest_count));
};

http::Response list_free_tables(const AppState& state, http::Request&, FreeTablesQuery query,
                                const kiosk::KioskDevice& device) {
  // A missing count and an unreadable one both end as nullopt, which value_or below turns into a
  // party of 1; "4" searches for 4.
  const auto party = query.guest_count ? parse_signed_decimal(*query.guest_count) : std::nullopt;
  const auto env = engine_env(state);
  return list_reply(kiosk::find_free_tables(env, device, kiosk::kiosk_settings(env.settings), party.value_or(1)));
}

http::Response create_hold(const AppState& state, http::Request&, CreateHoldDto dto, const kiosk::KioskDevice&) {
  const auto env = engine_env(state);
  // The hold is made on the loaded session, so the session's own checks on loading come before the
  // table is touched.
  const auto session = kiosk::load_kiosk_session(env, dto.session_id);
  const auto hold = kiosk::hold_table(env, session, dto.table_id, dto.guest_count);
  // Comes after the hold: if hold_table throws, the session is not extended.
  kiosk::extend_kiosk_session(env, session.id);
  return record_reply(hold);
}

http::Response cancel_hold(const AppState& state, http::Request& request) {
  // There is no body to decode here, so the gate is called by hand and must stay ahead of the
  // cancellation.
  require_kiosk(state, request);
  // False means that nothing was cancelled, which the kiosk learns as a not-found answer rather
  // than a success.
  if (!kiosk::cancel_hold(*state.pool, *state.events, std::string(request.param("id")))) {
    throw ApiError::not_found("selection");
  }
  return ok_reply();
}

}  // namespace

void register_kiosk_table_routes(Routes& routes) {
  routes.get("/api/kiosk/tables", with_query<FreeTablesQuery>(require_kiosk, list_free_tables), Exec::Write);
  routes.post("/api/kiosk/holds", with_body<CreateHoldDto>(require_kiosk, create_hold));
  routes.post("/api/kiosk/holds/:id/cancel", cancel_hold);
}

}  // namespace zel::api
