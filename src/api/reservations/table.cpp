#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/reservations/record.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

// One live reservation per table and slot (the same date text and the same time text): the
// test and the write are one statement, so of two assignments at once only one can pass.
constexpr const char* kAssignReservationTable =
    "UPDATE reservations SET table_id = ?, updated_at = ? WHERE id = ? AND NOT EXISTS ("
    "SELECT 1 FROM reservations r2 WHERE r2.table_id = ? AND r2.id != ? AND r2.reservation_date = ? "
    "AND r2.reservation_time = ? AND r2.status NOT IN " ZEL_RESERVATION_ENDED_STATUSES ")";

struct AssignTableDto {
  std::string table_id;

  static constexpr auto record =
      http::record("AssignTableDto", http::member("table_id", &AssignTableDto::table_id).at_most(kMaxIdText));
};

http::Response assign_table(const AppState& state, http::Request& request, AssignTableDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  const auto assigned = db::write(*state.pool, [&](db::Database& db) {
    const auto stored = load_reservation(db, id);
    if (db::exec(db, kAssignReservationTable, dto.table_id, now_rfc3339(*state.clock), id, dto.table_id, id,
                 stored.reservation_date, stored.reservation_time) == 0) {
      throw ApiError::bad_request("cette table est deja reservee sur ce creneau");
    }
    return read_back_reservation(db, id);
  });
  return record_reply(assigned);
}

}  // namespace

void register_reservation_table_routes(Routes& routes) {
  routes.post("/api/reservations/:id/assign-table",
              with_body<AssignTableDto>(require_admin_gerant_or_chef_service, assign_table));
}

}  // namespace zel::api
