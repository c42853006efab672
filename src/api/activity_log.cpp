#include "api/activity_log.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/signed_decimal.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "http/record.hpp"

namespace zel::api {
namespace {

constexpr std::int64_t kActivityDefaultLimit = 300;

struct ActivityQuery {
  // Each filter applies when its key is present, an empty value included.
  std::optional<std::string> user_id;
  std::optional<std::string> module;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> q;
  std::optional<std::string> limit;  // read as text: anything but an integer gives the default

  static constexpr auto record =
      http::record("ActivityQuery", http::member("user_id", &ActivityQuery::user_id).at_most(kMaxIdText),
                   http::member("module", &ActivityQuery::module).at_most(kMaxShortText),
                   http::member("from", &ActivityQuery::from).at_most(kMaxShortText),
                   http::member("to", &ActivityQuery::to).at_most(kMaxShortText),
                   http::member("q", &ActivityQuery::q).at_most(kMaxShortText),
                   http::member("limit", &ActivityQuery::limit).at_most(kMaxShortText))
          .last_query_value_wins();
};

struct ActivityLogEntry {
  std::string id;
  std::optional<std::string> user_id;
  std::string action;
  std::string module;
  std::optional<std::string> detail;
  std::optional<std::string> device;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &ActivityLogEntry::id), db::field("user_id", &ActivityLogEntry::user_id),
                 db::field("action", &ActivityLogEntry::action), db::field("module", &ActivityLogEntry::module),
                 db::field("detail", &ActivityLogEntry::detail), db::field("device", &ActivityLogEntry::device),
                 db::field("created_at", &ActivityLogEntry::created_at));
};

// The statement from fixed pieces, one per filter present; the values are bound in the same
// order. A negative limit reaches SQLite as it is, which then sets none.
std::vector<ActivityLogEntry> list_entries(db::Database& db, const ActivityQuery& query) {
  std::string sql = "SELECT id, user_id, action, module, detail, device, created_at FROM activity_log WHERE 1";
  std::vector<std::string> values;
  const auto filter = [&](const std::optional<std::string>& value, const char* condition) {
    if (!value) return;
    sql += condition;
    values.push_back(*value);
  };
  filter(query.user_id, " AND user_id = ?");
  filter(query.module, " AND module = ?");
  filter(query.from, " AND created_at >= ?");
  filter(query.to, " AND created_at <= ?");
  if (query.q) {
    sql += " AND (action LIKE ? OR detail LIKE ?)";
    const auto pattern = "%" + *query.q + "%";
    values.push_back(pattern);
    values.push_back(pattern);
  }
  sql += " ORDER BY created_at DESC LIMIT ?";
  const auto limit = query.limit ? parse_signed_decimal(*query.limit) : std::nullopt;

  try {
    // Built per request, so not one for the connection's cache.
    SQLite::Statement statement(db, sql);
    int index = 0;
    for (const auto& value : values) statement.bind(++index, value);
    statement.bind(++index, limit.value_or(kActivityDefaultLimit));
    std::vector<ActivityLogEntry> entries;
    db::StatementColumns columns;
    while (statement.executeStep()) entries.push_back(db::from_row<ActivityLogEntry>(db::Row(statement, columns)));
    return entries;
  } catch (const SQLite::Exception& e) {
    throw db::DbError::from_sqlite(e);
  }
}

http::Response get_activity(const AppState& state, http::Request&, ActivityQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  return list_reply(list_entries(connection.db(), query));
}

// The count, the deletion and the row that records them commit together, so that "deleted"
// counts exactly the rows removed.
http::Response clear_activity(const AppState& state, http::Request& request) {
  const auto caller = require_admin(state, request);
  const auto deleted = db::write(*state.pool, [&](db::Write& write) {
    const auto removed = db::exec(write.db(), "DELETE FROM activity_log");
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "activity.cleared",
                            .module = "activity",
                            .detail = std::to_string(removed) + " entree(s) supprimee(s)"});
    return removed;
  });
  return json_reply(nlohmann::json{{"deleted", deleted}, {"ok", true}});
}

}  // namespace

// The list may ask for every row, so it runs off the I/O threads.
void register_activity_log_routes(Routes& routes) {
  routes.get("/api/activity", with_query<ActivityQuery>(require_admin_or_gerant, get_activity), Exec::Blocking);
  routes.del("/api/activity", clear_activity);
}

}  // namespace zel::api
