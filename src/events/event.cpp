/*
 * Builds events, with or without a table, and renders them as JSON.
 */
#include "events/event.hpp"

#include "common/json_writer.hpp"

namespace zel::events {

Event Event::make(std::string event, nlohmann::json data) {
  return Event{std::move(event), std::nullopt, std::move(data)};
}

Event Event::for_table(std::string event, std::string table_id, nlohmann::json data) {
  return Event{std::move(event), std::move(table_id), std::move(data)};
}

// Staff and guest frames both come from this text, so a field changed here changes for both.
std::string Event::to_text() const {
  std::string text;
  JsonWriter(text).begin_object().field("event", event).field("table_id", table_id).field("data", data).end_object();
  return text;
}

}  // namespace zel::events
