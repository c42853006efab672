#include "tables/server_call.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/or_null.hpp"
#include "db/transaction.hpp"

namespace zel::tables {
namespace {

constexpr const char* kInsert =
    "INSERT INTO server_call_requests (id, table_id, reason, status, created_at) VALUES (?, ?, ?, 'nouveau', ?)";
constexpr const char* kOpen = "SELECT * FROM server_call_requests WHERE status != 'traite' ORDER BY created_at DESC";
constexpr const char* kNewest = "SELECT * FROM server_call_requests ORDER BY created_at DESC LIMIT 100";
// COALESCE keeps the first writer of each column without a read before the write.
constexpr const char* kSetStatus =
    "UPDATE server_call_requests SET status = ?, assigned_to_user_id = COALESCE(assigned_to_user_id, ?), "
    "resolved_at = COALESCE(resolved_at, ?) WHERE id = ?";
constexpr const char* kById = "SELECT * FROM server_call_requests WHERE id = ?";

bool is_call_status(const std::string& status) { return status == "nouveau" || status == "vu" || status == "traite"; }

}  // namespace

ServerCallRequest ServerCallRequest::from_row(const db::Row& row) {
  return ServerCallRequest{
      .id = row.get<std::string>("id"),
      .table_id = row.get<std::string>("table_id"),
      .reason = row.get<std::optional<std::string>>("reason"),
      .status = row.get<std::string>("status"),
      .assigned_to_user_id = row.get<std::optional<std::string>>("assigned_to_user_id"),
      .created_at = row.get<std::string>("created_at"),
      .resolved_at = row.get<std::optional<std::string>>("resolved_at"),
      .escalated_at = row.get<std::optional<std::string>>("escalated_at"),
  };
}

nlohmann::ordered_json ServerCallRequest::to_json() const {
  using nlohmann::ordered_json;
  ordered_json out;
  out["id"] = id;
  out["table_id"] = table_id;
  out["reason"] = or_null<ordered_json>(reason);
  out["status"] = status;
  out["assigned_to_user_id"] = or_null<ordered_json>(assigned_to_user_id);
  out["created_at"] = created_at;
  out["resolved_at"] = or_null<ordered_json>(resolved_at);
  out["escalated_at"] = or_null<ordered_json>(escalated_at);
  return out;
}

ServerCallRequest insert_server_call(db::Pool& pool, const Clock& clock, const std::string& table_id,
                                     const std::optional<std::string>& reason) {
  ServerCallRequest call{
      .id = new_id(), .table_id = table_id, .reason = reason, .status = "nouveau", .created_at = now_rfc3339(clock)};
  db::with_write_connection(pool, [&](db::Database& db) {
    return db::exec(db, kInsert, call.id, call.table_id, call.reason, call.created_at);
  });
  return call;
}

std::vector<ServerCallRequest> list_server_calls(db::Database& db, bool open_only) {
  return db::query_all(db, open_only ? kOpen : kNewest, ServerCallRequest::from_row);
}

ServerCallRequest set_server_call_status(db::Pool& pool, const Clock& clock, const std::string& id,
                                         const std::string& status, const std::string& user_id) {
  if (!is_call_status(status)) throw ApiError::bad_request("statut invalide");
  const auto resolved_at = status == "traite" ? std::make_optional(now_rfc3339(clock)) : std::nullopt;
  auto tx = db::Transaction::write(pool);
  db::exec(tx.db(), kSetStatus, status, user_id, resolved_at, id);
  auto call = db::query_optional(tx.db(), kById, ServerCallRequest::from_row, id);
  tx.commit();
  if (!call) throw ApiError::not_found("demande");
  return std::move(*call);
}

}  // namespace zel::tables
