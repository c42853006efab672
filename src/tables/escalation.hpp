#pragma once
// The escalation of calls that nobody takes: a call still nouveau N minutes after it was made
// (N = service.call_escalation_minutes, 5 by default) is stamped once and logged, so that the
// staff screens raise it as urgent.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/env.hpp"
#include "events/sink.hpp"
#include "settings/store.hpp"
#include "tables/server_call.hpp"

namespace zel::tables {

inline constexpr std::int64_t kDefaultEscalationMinutes = 5;

// The setting when it is a JSON integer that fits 64 bits (10.0 and "10" are not), else 5. A
// negative value escalates nothing.
std::int64_t escalation_minutes(const nlohmann::json& settings);

struct EscalationPass {
  std::int64_t minutes;
  std::vector<ServerCallRequest> escalated;  // as stamped
};

// The calls due at the clock's time (nouveau, unstamped, created `minutes` ago or earlier, to
// the second), the 100 oldest. Throws db::DbError.
std::vector<ServerCallRequest> due_calls(db::Pool& pool, const Clock& clock, std::int64_t minutes);

// Stamps the call in its own transaction with its activity row, only when it is still nouveau
// and unstamped then, so that a call marked since its selection is not raised and no call is
// raised twice; whether it did. A stamp is announced as "server_call.escalated" once committed;
// a failed one is logged and left for the next pass.
bool stamp_escalation(db::Pool& pool, const Clock& clock, events::Sink& sink, ServerCallRequest& call,
                      std::int64_t minutes);

// One pass at the clock's time: each due call stamped in turn. Throws db::DbError when the
// due calls cannot be read.
EscalationPass escalate_due_calls(db::Pool& pool, settings::SettingsStore& settings, const Clock& clock,
                                  events::Sink& sink);

// The background loop's pass.
void escalate_server_calls(const events::Env& env);

}  // namespace zel::tables
