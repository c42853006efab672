#include "devices/offline_watch.hpp"

#include "activity/activity.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::devices {
namespace {

// Compared to the second, as the connected list compares, so that each device is on one side.
constexpr const char* kSilent =
    "SELECT id, device_name, user_id FROM connected_devices WHERE user_id IS NOT NULL "
    "AND offline_notified_at IS NULL AND datetime(last_seen_at) <= datetime(?, '-2 minutes')";
// A request between the read and the mark renews the device: it is then left alone.
constexpr const char* kMark =
    "UPDATE connected_devices SET offline_notified_at = ? WHERE id = ? AND offline_notified_at IS NULL "
    "AND datetime(last_seen_at) <= datetime(?, '-2 minutes')";

struct SilentDevice {
  std::string id;
  std::string name;
  std::string user_id;
};

bool mark_offline(db::Pool& pool, const Clock& clock, const SilentDevice& device, const std::string& instant) {
  auto tx = db::Transaction::write(pool);
  if (db::exec(tx.db(), kMark, now_rfc3339(clock), device.id, instant) == 0) return false;
  activity::log_activity(
      tx, clock, {.user_id = device.user_id, .action = "device.offline", .module = "appareils", .detail = device.name});
  tx.commit();
  return true;
}

}  // namespace

void run_device_offline_watch(db::Pool& pool, const Clock& clock, const Publish& publish) {
  const auto instant = now_rfc3339(clock);
  std::vector<SilentDevice> silent;
  try {
    auto connection = pool.acquire();
    silent = db::query_all(
        connection.db(), kSilent,
        [](const db::Row& row) {
          return SilentDevice{row.get<std::string>("id"), row.get<std::string>("device_name"),
                              row.get<std::string>("user_id")};
        },
        instant);
  } catch (const std::exception& e) {
    logger()->warn("appareils hors ligne non lus: {}", e.what());
    return;
  }
  for (const auto& device : silent) {
    try {
      if (!mark_offline(pool, clock, device, instant)) continue;
    } catch (const std::exception& e) {
      logger()->warn("appareil {} non marque hors ligne: {}", device.id, e.what());
      continue;
    }
    publish("device.offline", {{"device_id", device.id}, {"device_name", device.name}});
  }
}

}  // namespace zel::devices
