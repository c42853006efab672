#include "devices/offline_watch.hpp"

#include "activity/activity.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "devices/seen_window.hpp"
#include "events/announcer.hpp"

namespace zel::devices {
namespace {

// Compared to the second, as the connected list compares, so that each device is on one side.
constexpr const char* kSilent =
    "SELECT id, device_name, user_id FROM connected_devices WHERE user_id IS NOT NULL "
    "AND offline_notified_at IS NULL AND datetime(last_seen_at) <= datetime(?)";
// A request between the read and the mark renews the device: it is then left alone.
constexpr const char* kMark =
    "UPDATE connected_devices SET offline_notified_at = ? WHERE id = ? AND offline_notified_at IS NULL "
    "AND datetime(last_seen_at) <= datetime(?)";

struct SilentDevice {
  std::string id;
  std::string name;
  std::string user_id;
};

// Announced with its mark, which a request between the read and the mark leaves undone.
void mark_offline(const events::Env& env, const SilentDevice& device, const std::string& silent_from) {
  db::write(env.pool, [&](db::Write& write) {
    if (db::exec(write.db(), kMark, now_rfc3339(env.clock), device.id, silent_from) == 0) return;
    activity::log_activity(
        write, env.clock,
        {.user_id = device.user_id, .action = "device.offline", .module = "appareils", .detail = device.name});
    events::Announcer(write, env.sink)
        .publish(events::Event::make("device.offline", {{"device_id", device.id}, {"device_name", device.name}}));
  });
}

}  // namespace

void run_device_offline_watch(const events::Env& env) {
  const auto silent_from = seen_window_start(env.clock.now());
  std::vector<SilentDevice> silent;
  try {
    auto connection = env.pool.acquire();
    silent = db::query_all(
        connection.db(), kSilent,
        [](const db::Row& row) {
          return SilentDevice{row.get<std::string>("id"), row.get<std::string>("device_name"),
                              row.get<std::string>("user_id")};
        },
        silent_from);
  } catch (const std::exception& e) {
    logger()->warn("appareils hors ligne non lus: {}", e.what());
    return;
  }
  for (const auto& device : silent) {
    try {
      mark_offline(env, device, silent_from);
    } catch (const std::exception& e) {
      logger()->warn("appareil {} non marque hors ligne: {}", device.id, e.what());
    }
  }
}

}  // namespace zel::devices
