#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "auth/account_cache.hpp"
#include "auth/sign_in_throttle.hpp"
#include "common/clock.hpp"
#include "common/log_budget.hpp"
#include "common/rate_limit.hpp"
#include "db/pool.hpp"
#include "devices/sightings.hpp"
#include "devices/tracker.hpp"
#include "events/event_hub.hpp"
#include "printing/printer_lines.hpp"
#include "settings/store.hpp"
#include "tables/call_announcements.hpp"
#include "tables/guest_budget.hpp"

namespace zel {

namespace shell {
class Shell;
}
namespace hosted {
class LocalVerification;
}

inline constexpr std::uint16_t kLanPort = 4180;

// What every handler and background loop shares. Built once by the start-up sequence and
// never changed afterwards; copies share the pool, the event channel and the secret.
struct AppState {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<auth::AccountCache> accounts;       // the callers' accounts, read through the pool
  std::shared_ptr<settings::SettingsStore> settings;  // the settings row's reader and writer
  std::shared_ptr<events::EventHub> events;
  std::shared_ptr<tables::CallAnnouncements> call_announcements = std::make_shared<tables::CallAnnouncements>();
  // The devices seen since the tracker's last write.
  std::shared_ptr<devices::Sightings> device_sightings = std::make_shared<devices::Sightings>();
  // New device rows per peer address; guests' feedback per peer address; parties per kiosk.
  std::shared_ptr<RateLimit> new_devices =
      std::make_shared<RateLimit>(devices::kNewDevicesPerHour, devices::kNewDevicesWindow);
  std::shared_ptr<RateLimit> feedback_submissions = std::make_shared<RateLimit>(10, std::chrono::minutes(1));
  std::shared_ptr<RateLimit> kiosk_joins = std::make_shared<RateLimit>(30, std::chrono::minutes(1));
  // What each table's guests make the server store and announce.
  std::shared_ptr<tables::GuestBudget> guest_budget = std::make_shared<tables::GuestBudget>();
  // Lines one route's 500s may write to the log in a minute: a flood of them keeps the log's
  // history, the start's lines among it.
  std::shared_ptr<LogBudget> route_failures = std::make_shared<LogBudget>(5, std::chrono::minutes(1));
  std::shared_ptr<auth::SignInThrottle> sign_ins = std::make_shared<auth::SignInThrottle>();
  // Each printer's print in flight and the jobs waiting for it.
  std::shared_ptr<printing::PrinterLines> printer_lines = std::make_shared<printing::PrinterLines>();
  std::shared_ptr<const std::string> jwt_secret;
  // The e-mail verification's stand-in when no hosted service is configured; memory only.
  std::shared_ptr<hosted::LocalVerification> local_verification;
  // The one reading of the time for stored and compared instants.
  std::shared_ptr<const Clock> clock;
  std::filesystem::path data_dir;
  std::uint16_t lan_port = kLanPort;
  // The desktop shell, for code that opens or closes windows; absent outside the program
  // (tests), and code that needs it then does nothing.
  std::shared_ptr<shell::Shell> app_handle;
};

}  // namespace zel
