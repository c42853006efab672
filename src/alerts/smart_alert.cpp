/*
 * Maps an alert from its database row and to its JSON object. Column names and JSON keys are the
 * same words, so renaming one side alone breaks the match with the table or with the clients.
 */
#include "alerts/smart_alert.hpp"

namespace zel::alerts {

SmartAlert SmartAlert::from_row(const db::Row& row) {
  // Designated initialisers must follow the declaration order of the struct; a reordered member
  // has to move here too.
  return SmartAlert{.id = row.get<std::string>("id"),
                    .alert_type = row.get<std::string>("alert_type"),
                    .level = row.get<std::string>("level"),
                    .title = row.get<std::string>("title"),
                    .message = row.get<std::string>("message"),
                    .module = row.get<std::optional<std::string>>("module"),
                    .status = row.get<std::string>("status"),
                    .created_at = row.get<std::string>("created_at"),
                    .resolved_at = row.get<std::optional<std::string>>("resolved_at")};
}

void SmartAlert::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("alert_type", alert_type)
      .field("level", level)
      .field("title", title)
      .field("message", message)
      .field("module", module)
      .field("status", status)
      .field("created_at", created_at)
      .field("resolved_at", resolved_at)
      .end_object();
}

}  // namespace zel::alerts
