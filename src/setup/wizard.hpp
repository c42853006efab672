#pragma once
// The setup wizard's progress, one free JSON document under the key "setup_wizard" of
// app_settings: {completed, completed_steps, current_step} and whatever else it holds.
// Changes read and write the row in one write transaction, so concurrent reports of steps
// never lose one another.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/sink.hpp"

namespace zel::db {
class Database;
}

namespace zel::setup {

inline constexpr const char* kWizardKey = "setup_wizard";

// {"completed":false,"completed_steps":[],"current_step":1}
nlohmann::json default_wizard_state();

// The document as stored; the default one when there is no row or its text is not JSON.
// Never writes. Throws db::DbError.
nlohmann::json load_wizard_state(db::Database& db);

// Start and reset: the default document replaces whatever was stored.
nlohmann::json restart_wizard(db::Pool& pool, const Clock& clock);

// Adds the step to completed_steps (once) and moves current_step to the step after it, announced
// as "setup.step.completed". The largest 64-bit step has no successor: ApiError 400 "etape
// invalide".
nlohmann::json record_step(db::Pool& pool, const Clock& clock, events::Sink& sink, std::int64_t step);

// Marks the wizard finished, leaving every other member as it is.
nlohmann::json complete_wizard(db::Pool& pool, const Clock& clock);

}  // namespace zel::setup
