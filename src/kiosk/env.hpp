#pragma once
// What the kiosk rules run on: the pool, the clock and the settings, read afresh per request.

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "settings/store.hpp"

namespace zel::kiosk {

struct Env {
  db::Pool& pool;
  const Clock& clock;
  settings::SettingsStore& settings;
};

}  // namespace zel::kiosk
