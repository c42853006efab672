/*
 * Keeps the wizard's progress as one JSON document that is loaded, changed and written back whole.
 * Recording a step and completing the wizard share update_wizard, which holds the read and the
 * write in one transaction; a restart writes the default document without reading the old one.
 */
#include "setup/wizard.hpp"

#include <algorithm>
#include <limits>

#include "common/api_error.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "settings/json_text.hpp"
#include "settings/store.hpp"

namespace zel::setup {
namespace {

using nlohmann::json;

void save_wizard_state(db::Database& db, const Clock& clock, const json& state) {
  settings::write_value(db, clock, kWizardKey, state.dump());
}

// Reads the stored document, lets `change` alter it (and announce it on the write) and
// writes it back. A stored value that is not an object (the system never writes one) is taken
// as the default document.
template <class Change>
json update_wizard(db::Pool& pool, const Clock& clock, Change change) {
  return db::write(pool, [&](db::Write& write) {
    auto state = load_wizard_state(write.db());
    // Loading accepts any valid JSON, so an array or a number can arrive here; the changes below
    // index by member name and need an object.
    if (!state.is_object()) state = default_wizard_state();
    change(write, state);
    save_wizard_state(write.db(), clock, state);
    return state;
  });
}

}  // namespace

json default_wizard_state() { return {{"completed", false}, {"completed_steps", json::array()}, {"current_step", 1}}; }

json load_wizard_state(db::Database& db) {
  const auto text = settings::read_value(db, kWizardKey);
  if (!text) return default_wizard_state();
  auto state = settings::parse_stored_json(*text);
  return state ? std::move(*state) : default_wizard_state();
}

json restart_wizard(db::Pool& pool, const Clock& clock) {
  return db::write(pool, [&clock](db::Database& db) {
    auto state = default_wizard_state();
    save_wizard_state(db, clock, state);
    return state;
  });
}

json record_step(db::Pool& pool, const Clock& clock, events::Sink& sink, std::int64_t step) {
  // Refused before the write because step + 1 below would overflow a signed integer.
  if (step == std::numeric_limits<std::int64_t>::max()) throw ApiError::bad_request("etape invalide");
  return update_wizard(pool, clock, [step, &sink](db::Write& write, json& state) {
    json steps = json::array();
    // The list is rebuilt from the entries that read as 64-bit integers; a missing or non-array
    // member counts as empty.
    if (const auto held = state.find("completed_steps"); held != state.end() && held->is_array()) {
      for (const auto& entry : *held) {
        if (const auto kept = settings::as_i64(entry)) steps.push_back(*kept);
      }
    }
    // With [1,2] held, step 2 leaves the list alone and step 3 makes it [1,2,3].
    if (std::find(steps.begin(), steps.end(), json(step)) == steps.end()) steps.push_back(step);
    state["completed_steps"] = std::move(steps);
    // Follows the step just reported, not the highest one: reporting step 1 again after step 3
    // sets it back to 2.
    state["current_step"] = step + 1;
    events::Announcer(write, sink).publish(events::Event::make("setup.step.completed", json{{"step", step}}));
  });
}

json complete_wizard(db::Pool& pool, const Clock& clock) {
  return update_wizard(pool, clock, [](db::Write&, json& state) { state["completed"] = true; });
}

}  // namespace zel::setup
