#include <chrono>

#include "api/media/records.hpp"
#include "api/media/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/local_time.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

// Context ?1, placement ?2 (NULL: any), local hour ?3. A window with one bound alone is no
// window; one whose start passes its end wraps past midnight.
constexpr const char* kActiveMedia =
    "SELECT * FROM promo_media WHERE active = 1 AND (context = 'general' OR context = ?1) "
    "AND (?2 IS NULL OR placement = 'both' OR placement = ?2) "
    "AND (start_hour IS NULL OR end_hour IS NULL "
    "OR (start_hour <= end_hour AND ?3 BETWEEN start_hour AND end_hour) "
    "OR (start_hour > end_hour AND (?3 >= start_hour OR ?3 <= end_hour))) "
    "ORDER BY sort_order ASC, created_at ASC, rowid ASC";

// Longer texts name no context or placement.

struct ActiveMediaQuery {
  std::optional<std::string> context;
  std::optional<std::string> placement;  // present and empty is a placement too

  static constexpr auto record =
      http::record("ActiveMediaQuery",
                   http::member("context", &ActiveMediaQuery::context).at_most(kMaxMediaSelectorText),
                   http::member("placement", &ActiveMediaQuery::placement).at_most(kMaxMediaSelectorText))
          .last_query_value_wins();
};

// 0 to 23, from the host's zone.
std::int64_t local_hour(const Clock& clock) {
  const auto local = to_local(clock.now());
  const auto since_midnight = local - std::chrono::floor<std::chrono::days>(local);
  return std::chrono::floor<std::chrono::hours>(since_midnight).count();
}

// No login: guests' phones and idle kiosks ask.
http::Response list_active_media(const AppState& state, http::Request&, ActiveMediaQuery query) {
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kActiveMedia, db::from_row<PromoMedia>,
                                  query.context.value_or("general"), query.placement, local_hour(*state.clock)));
}

}  // namespace

void register_media_active_routes(Routes& routes) {
  routes.get("/api/media/active", with_query<ActiveMediaQuery>(list_active_media));
}

}  // namespace zel::api
