#pragma once
// Smart alerts raised by the server's own checks. An alert is written once while an unresolved
// one of the same type and title exists; raising or resolving one never fails the caller.

#include <string>

#include "events/env.hpp"

namespace zel::alerts {

struct NewAlert {
  std::string alert_type;
  std::string level;  // "info", "attention" or "critique"
  std::string title;
  std::string message;
  std::string module;
};

// Inserts a "non_lue" alert unless one of the same type and title is not "resolue" (a
// failed count does not stop the insert), then publishes "alert.created" with its id, type,
// level, title and message. Every failure is logged as a warning and dropped. Runs in its own
// write transaction: call it after the caller's has committed.
void create_alert(const events::Env& env, const NewAlert& alert);

// Marks "resolue", stamped now, every alert of that type and title that is not; publishes
// "alert.resolved" with the type and title when one changed. Failures are logged and dropped.
void resolve_alert(const events::Env& env, const std::string& alert_type, const std::string& title);

}  // namespace zel::alerts
