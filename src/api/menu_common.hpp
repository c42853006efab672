#pragma once
// What the menu handlers share: replies written straight into their body, and the event that
// tells every screen and guest page that a dish changed.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "common/json_writer.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "http/message.hpp"

namespace zel::api {

// The dish as its creation and its update answer it.
inline constexpr const char* kMenuItemById = "SELECT * FROM menu_items WHERE id = ?";

// Records with `void write(JsonWriter&) const`, as one JSON array.
template <class Record>
void write_list(JsonWriter& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const auto& record : records) record.write(out);
  out.end_array();
}

template <class Record>
http::Response record_reply(const Record& record) {
  std::string body;
  JsonWriter out(body);
  record.write(out);
  return http::Response::json(200, std::move(body));
}

template <class Record>
http::Response list_reply(const std::vector<Record>& records) {
  std::string body;
  JsonWriter out(body);
  write_list(out, records);
  return http::Response::json(200, std::move(body));
}

// One writing statement in the writers' queue; a single statement needs no transaction.
template <class... Args>
void exec_write(const AppState& state, const char* sql, const Args&... args) {
  db::with_write_connection(*state.pool, [&](db::Database& db) { return db::exec(db, sql, args...); });
}

// "menu.updated" without table id; sent only once the change is committed.
inline void announce_menu_update(const AppState& state, nlohmann::json data) {
  broadcast_event(state, ws::WsEvent::make("menu.updated", std::move(data)));
}

}  // namespace zel::api
