#pragma once
// What the menu handlers share: replies written straight into their body, and the event that
// tells every screen and guest page that a dish changed.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "common/json_writer.hpp"
#include "http/message.hpp"

namespace zel::api {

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

// "menu.updated" without table id; sent only once the change is committed.
inline void announce_menu_update(const AppState& state, nlohmann::json data) {
  broadcast_event(state, ws::WsEvent::make("menu.updated", std::move(data)));
}

}  // namespace zel::api
