#pragma once
// An alert as stored and as the staff screens read it.

#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/statement.hpp"

namespace zel::alerts {

struct SmartAlert {
  std::string id;
  std::string alert_type;
  std::string level;
  std::string title;
  std::string message;
  std::optional<std::string> module;
  std::string status;
  std::string created_at;
  std::optional<std::string> resolved_at;

  static SmartAlert from_row(const db::Row& row);
  // The nine keys in field order.
  void write(JsonWriter& out) const;
};

}  // namespace zel::alerts
