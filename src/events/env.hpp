#pragma once

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/sink.hpp"
#include "settings/store.hpp"

namespace zel::events {

// What every engine runs on: the pool, the clock, the settings read afresh per use, and where
// to announce its changes once they are committed. The route layer and the background loops
// build it from the shared state; it is valid while that state is.
struct Env {
  db::Pool& pool;
  const Clock& clock;
  settings::SettingsStore& settings;
  Sink& sink;
};

}  // namespace zel::events
