/*
 * Holds one smart_alerts row in memory, with a constexpr table that pairs each column name with
 * its member. from_row hands the row to db::from_row, which works for this type through that
 * table.
 */
#pragma once
// An alert as stored and as the staff screens read it.

#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/record.hpp"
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
  // Set by the first resolution and kept afterwards, so a reopened alert can carry a time while
  // its status is open.
  std::optional<std::string> resolved_at;

  static constexpr auto fields =
      db::fields(db::field("id", &SmartAlert::id), db::field("alert_type", &SmartAlert::alert_type),
                 db::field("level", &SmartAlert::level), db::field("title", &SmartAlert::title),
                 db::field("message", &SmartAlert::message), db::field("module", &SmartAlert::module),
                 db::field("status", &SmartAlert::status), db::field("created_at", &SmartAlert::created_at),
                 db::field("resolved_at", &SmartAlert::resolved_at));

  static SmartAlert from_row(const db::Row& row) { return db::from_row<SmartAlert>(row); }
};

}  // namespace zel::alerts
