#pragma once
// Smart alerts raised by the server's own checks. An alert is written once while an unresolved
// one of the same type and title exists; raising or resolving one never fails the caller.

#include <string>

#include "db/write.hpp"
#include "events/announcer.hpp"
#include "events/env.hpp"

namespace zel::alerts {

struct NewAlert {
  std::string alert_type;
  std::string level;  // "info", "attention" or "critique"
  std::string title;
  std::string message;
  std::string module;
};

// On the caller's write: inserts a "non_lue" alert unless one of the same type and title is not
// "resolue", announcing "alert.created" with its id, type, level, title and message once the
// write commits. A failure is logged as a warning and dropped, but for one that ended the
// caller's write: db::DbError then.
void create_alert(db::Write& write, const Clock& clock, events::Announcer& announce, const NewAlert& alert);

// The same in a write of its own, whose every failure is logged as a warning and dropped. Call
// it holding no transaction.
void create_alert(const events::Env& env, const NewAlert& alert);

// Marks "resolue", stamped now, every alert of that type and title that is not; announces
// "alert.resolved" with the type and title when one changed. Failures are logged and dropped.
void resolve_alert(const events::Env& env, const std::string& alert_type, const std::string& title);

}  // namespace zel::alerts
