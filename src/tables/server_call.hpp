#pragma once
// Calls for a server (server_call_requests), by the guests of a table or by the kitchen:
// nouveau until a staff member marks them vu or traite; the first staff member to mark a call
// and the first time it was marked traite are kept.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/sink.hpp"
#include "tables/call_announcements.hpp"

namespace zel::tables {

struct ServerCallRequest {
  std::string id;
  std::string table_id;
  std::optional<std::string> reason;
  std::string status;
  std::optional<std::string> assigned_to_user_id{};
  std::string created_at;
  std::optional<std::string> resolved_at{};
  std::optional<std::string> escalated_at{};

  using T = ServerCallRequest;
  static constexpr auto fields =
      db::fields(db::field("id", &T::id), db::field("table_id", &T::table_id), db::field("reason", &T::reason),
                 db::field("status", &T::status), db::field("assigned_to_user_id", &T::assigned_to_user_id),
                 db::field("created_at", &T::created_at), db::field("resolved_at", &T::resolved_at),
                 db::field("escalated_at", &T::escalated_at));

  static ServerCallRequest from_row(const db::Row& row) { return db::from_row<ServerCallRequest>(row); }
};

// Longest message of a guest's call, in code points.
inline constexpr std::size_t kMaxCallMessage = 280;

// A new call of the kitchen for the table on the caller's write transaction: every one is a row
// of its own. Throws db::DbError (a table id that names no table fails on the foreign key).
ServerCallRequest insert_kitchen_call(db::Database& db, const Clock& clock, const std::string& table_id,
                                      const std::string& reason);

struct GuestCall {
  ServerCallRequest call;
  bool announce = true;  // a new call, or a renewed one whose table's turn has come
};

// A guest's call: while the table has a guest call still nouveau, that call takes the message
// as its reason and keeps its times; otherwise a new call. In the caller's write, which
// announces it, so that calls pressed together are judged in the order they were stored.
// ApiError 400 "message trop long" past kMaxCallMessage; db::DbError as above.
GuestCall call_from_guest(db::Write& write, const Clock& clock, CallAnnouncements& announcements,
                          const std::string& table_id, const std::optional<std::string>& message);

// Newest first: the 200 newest calls not yet traite, or the 100 newest calls of any status.
// Throws db::DbError.
std::vector<ServerCallRequest> list_server_calls(db::Database& db, bool open_only);

// The call after its status change by staff member `user_id`, announced as "server_call.updated"
// with the row: ApiError 400 "statut invalide" unless the status is exactly nouveau, vu or
// traite, 404 "demande introuvable" for an unknown id.
ServerCallRequest set_server_call_status(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& id,
                                         const std::string& status, const std::string& user_id);

}  // namespace zel::tables
