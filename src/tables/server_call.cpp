/*
 * Stores and lists the calls for a server and changes their status. A kitchen call is a plain
 * insert, while a guest's call first looks for the table's unanswered one and renews it. Both work
 * in the caller's transaction and leave the announcing to the caller; set_server_call_status runs
 * its own write and publishes the changed row itself.
 */
#include "tables/server_call.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::tables {
namespace {

// The origin keeps the two kinds apart: a 'client' row can be renewed through
// kUnansweredGuestCall, a 'cuisine' row cannot.
constexpr const char* kInsertServerCall =
    "INSERT INTO server_call_requests (id, table_id, reason, status, created_at, origin) "
    "VALUES (?, ?, ?, 'nouveau', ?, ?)";
constexpr const char* kUnansweredGuestCall =
    "SELECT * FROM server_call_requests WHERE table_id = ? AND origin = 'client' AND status = 'nouveau' "
    "ORDER BY created_at DESC LIMIT 1";
// created_at stays as it was, so pressing again does not put off the escalation: a call made at
// 12:00 and renewed at 12:04 is still due at 12:05 with the default of five minutes.
constexpr const char* kRenew = "UPDATE server_call_requests SET reason = ? WHERE id = ?";
constexpr const char* kServerCallOpen =
    "SELECT * FROM server_call_requests WHERE status != 'traite' ORDER BY created_at DESC LIMIT ?";
constexpr const char* kNewest = "SELECT * FROM server_call_requests ORDER BY created_at DESC LIMIT ?";
// A busy floor has a few dozen open calls; the cap keeps a flood from making each poll huge.
constexpr std::int64_t kOpenListed = 200;
constexpr std::int64_t kNewestListed = 100;
// COALESCE keeps the first writer of each column without a read before the write.
constexpr const char* kSetServerCallStatus =
    "UPDATE server_call_requests SET status = ?, assigned_to_user_id = COALESCE(assigned_to_user_id, ?), "
    "resolved_at = COALESCE(resolved_at, ?) WHERE id = ?";
constexpr const char* kServerCallById = "SELECT * FROM server_call_requests WHERE id = ?";

// Exact match, with no order between the statuses: a call may go from traite back to nouveau.
bool is_call_status(const std::string& status) { return status == "nouveau" || status == "vu" || status == "traite"; }

ServerCallRequest new_call(const Clock& clock, const std::string& table_id, std::optional<std::string> reason) {
  return {.id = new_id(),
          .table_id = table_id,
          .reason = std::move(reason),
          .status = "nouveau",
          .created_at = now_rfc3339(clock)};
}

}  // namespace

ServerCallRequest insert_kitchen_call(db::Database& db, const Clock& clock, const std::string& table_id,
                                      const std::string& reason) {
  auto call = new_call(clock, table_id, reason);
  db::exec(db, kInsertServerCall, call.id, call.table_id, call.reason, call.created_at, "cuisine");
  return call;
}

// The look-up and the change share one write, so that calls pressed together still leave one
// unanswered call.
GuestCall call_from_guest(db::Write& write, const Clock& clock, CallAnnouncements& announcements,
                          const std::string& table_id, const std::optional<std::string>& message) {
  // Counted in code points, not bytes: 280 times "é" passes although it takes 560 bytes in UTF-8.
  if (message && code_point_count(*message) > kMaxCallMessage) throw ApiError::bad_request("message trop long");
  auto& db = write.db();
  auto open = db::query_optional(db, kUnansweredGuestCall, ServerCallRequest::from_row, table_id);
  GuestCall out;
  if (open) {
    // The latest press wins: one without a message sets the reason to NULL. The struct is changed
    // along with the row, which is not read back.
    db::exec(db, kRenew, message, open->id);
    open->reason = message;
    out = {std::move(*open), announcements.take_turn(table_id, clock.now())};
  } else {
    out.call = new_call(clock, table_id, message);
    db::exec(db, kInsertServerCall, out.call.id, out.call.table_id, out.call.reason, out.call.created_at, "client");
    // A new call needs no turn: announce keeps its default of true, and the announcement is
    // recorded here.
    announcements.announced(table_id, clock.now());
  }
  return out;
}

std::vector<ServerCallRequest> list_server_calls(db::Database& db, bool open_only) {
  return db::query_all(db, open_only ? kServerCallOpen : kNewest, ServerCallRequest::from_row,
                       open_only ? kOpenListed : kNewestListed);
}

ServerCallRequest set_server_call_status(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& id,
                                         const std::string& status, const std::string& user_id) {
  if (!is_call_status(status)) throw ApiError::bad_request("statut invalide");
  // Null for the other statuses, which COALESCE then passes over. A call marked traite at 12:10,
  // then vu, then traite again at 12:30 keeps 12:10.
  const auto resolved_at = status == "traite" ? std::make_optional(now_rfc3339(clock)) : std::nullopt;
  return db::write(pool, [&](db::Write& write) {
    // The update runs before the look-up, so the row read is the changed one; an unknown id
    // changes nothing and is caught by the missing row.
    db::exec(write.db(), kSetServerCallStatus, status, user_id, resolved_at, id);
    auto call = db::query_optional(write.db(), kServerCallById, ServerCallRequest::from_row, id);
    if (!call) throw ApiError::not_found("demande");
    // The row becomes JSON before the return below moves it away.
    events::Announcer(write, sink)
        .publish(events::Event::for_table("server_call.updated", call->table_id, nlohmann::json(db::to_value(*call))));
    return std::move(*call);
  });
}

}  // namespace zel::tables
