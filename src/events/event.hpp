#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zel::events {

// A real-time event: its dotted name, the table it concerns (none for every screen) and its
// payload.
struct Event {
  std::string event;
  std::optional<std::string> table_id;
  nlohmann::json data;

  static Event make(std::string event, nlohmann::json data);
  static Event for_table(std::string event, std::string table_id, nlohmann::json data);

  // {"event":...,"table_id":...,"data":...}, compact, "table_id" null when absent.
  std::string to_text() const;
};

}  // namespace zel::events
