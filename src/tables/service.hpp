#pragma once
// Table services (table_services): the stay of one party at a table, pending, active or
// closed, with at most one pending or active row per table. Each operation that writes runs in
// one db::write and records its activity row there; refusals are ApiError and leave nothing
// written, except a wrong join code, whose count is kept.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "db/pool.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "events/sink.hpp"
#include "tables/table.hpp"

namespace zel::tables {

// Pending or active: the service is open. As an SQL list, for composing constant statements; the
// unique index of one open service per table is written with the same list.
#define ZEL_TABLE_SERVICE_OPEN_STATUSES "('pending', 'active')"

inline constexpr std::array<std::string_view, 4> kAttachModes = {"code_required", "staff_approval", "temporary_qr",
                                                                 "automatic"};
inline constexpr std::string_view kDefaultAttachMode = "code_required";

// One of the four modes, exactly (case-sensitive, untrimmed).
bool is_attach_mode(std::string_view text);

struct TableService {
  std::string id;
  std::string table_id;
  std::string status;       // pending, active, closed
  std::string attach_mode;  // one of kAttachModes
  std::optional<std::string> join_code;
  std::int64_t join_attempts = 0;
  std::optional<std::string> join_locked_until;
  std::optional<std::string> opened_by_user_id;
  std::optional<std::string> approved_by_user_id;
  std::string created_at;
  std::optional<std::string> activated_at;
  std::optional<std::string> closed_at;

  static constexpr auto fields = db::fields(
      db::field("id", &TableService::id), db::field("table_id", &TableService::table_id),
      db::field("status", &TableService::status), db::field("attach_mode", &TableService::attach_mode),
      db::field("join_code", &TableService::join_code), db::field("join_attempts", &TableService::join_attempts),
      db::field("join_locked_until", &TableService::join_locked_until),
      db::field("opened_by_user_id", &TableService::opened_by_user_id),
      db::field("approved_by_user_id", &TableService::approved_by_user_id),
      db::field("created_at", &TableService::created_at), db::field("activated_at", &TableService::activated_at),
      db::field("closed_at", &TableService::closed_at));

  static TableService from_row(const db::Row& row) { return db::from_row<TableService>(row); }
};

// The table's pending or active service, the newest if there were several. Throws db::DbError.
std::optional<TableService> active_table_service(db::Database& db, const std::string& table_id);

// Why a guest's order must wait for the table's service.
enum class ServiceRefusalKind { NotOpened, PendingCode, PendingApproval };

// The 409 refusal of that kind, with its code.
ApiError service_refusal(ServiceRefusalKind kind);

// How a guest's order at a table went through its service.
enum class GuestAdmission { Admitted, ApprovalRequested };

// Admits a guest's order for the table when its service is active, or refuses it with the 409
// of service_refusal. Without an open service it follows the stored attach mode: "automatic"
// opens an active service and admits; "staff_approval" asks the staff for one (a pending service
// and its activity row, announced as "table_service.requested") and answers ApprovalRequested,
// which the caller refuses; any other mode refuses. The lookup runs again inside the opening's
// write, so two first orders at once open one service and are both judged by it. A database
// failure throws db::DbError.
GuestAdmission admit_guest_order(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id);

// A new service opened by staff: in `mode` when given (ApiError 400 "mode d'attache invalide"
// unless it is one of the four), else in the stored setting's mode. ApiError 400 while the
// table has an open service; db::DbError for a table id that names no table. Announced as
// "table_service.updated", like the approval below.
TableService open_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                                const std::optional<std::string>& mode, const std::string& opener_id);

// The table's pending service made active by a staff member, whatever its mode; ApiError 400
// when it has none.
TableService approve_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                                   const std::string& approver_id);

// What ended with the party seated at a table.
struct PartyEnd {
  bool service_closed = false;              // a pending or active service was closed
  std::vector<std::string> ended_sessions;  // ids of the guest sessions closed with it
};

// Ends the table's party on the caller's transaction: its pending or active service closed,
// stamped `now`, and its active guest sessions closed, so that the party's tokens reach neither
// the next party's service nor its events. The staff close, the end of the table's last open
// order and the moves of an order off its table share it.
PartyEnd close_open_services(db::Database& db, const std::string& table_id, const std::string& now);

// The table's pending or active service closed with its guest sessions, announced as
// "table_service.updated" "closed" and then the end of those sessions; ApiError 400 when it has
// no open service.
void close_table_service(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& table_id,
                         const std::string& closer_id);

// The table's pending service made active by a guest who typed its join code, under the
// guard of tables/attempt_lock.hpp, and announced as "table_service.updated" "active": ApiError
// 400 without a pending service, 429 while locked, 400 "code incorrect" (code
// "service_pending_code") for a wrong code.
void activate_service_by_guest(db::Pool& pool, const Clock& clock, events::Sink& sink, const RestaurantTable& table,
                               std::string_view code);

}  // namespace zel::tables
