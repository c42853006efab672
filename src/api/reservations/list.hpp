#pragma once
// The reservations in one of four views: the unassigned ones, one day, the upcoming ones, or
// the latest 200.

#include <optional>
#include <string>
#include <vector>

#include "api/reservations/record.hpp"
#include "common/text_bounds.hpp"
#include "http/record.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// "true" and "false" only; a key given twice is refused.
struct ReservationListQuery {
  std::optional<std::string> date;
  bool upcoming = false;
  bool unassigned = false;

  static constexpr auto record =
      http::record("ReservationListQuery", http::member("date", &ReservationListQuery::date).at_most(kMaxShortText),
                   http::member("upcoming", &ReservationListQuery::upcoming).or_default(false),
                   http::member("unassigned", &ReservationListQuery::unassigned).or_default(false));
};

// The first view that applies: unassigned, then the day, then upcoming (from the clock's UTC
// day on), else the latest. Throws db::DbError.
std::vector<Reservation> read_reservation_view(const AppState& state, const ReservationListQuery& query);

}  // namespace zel::api
