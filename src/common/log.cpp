/*
 * Looks a target up in spdlog's registry and registers a new logger on a miss.
 */
#include "common/log.hpp"

#include <mutex>

namespace zel {

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  static std::mutex mutex;
  // Lookup and registration share one lock, since spdlog throws when a name is registered twice.
  std::lock_guard guard(mutex);
  if (auto existing = spdlog::get(target)) return existing;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto created = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  created->set_level(spdlog::default_logger()->level());
  spdlog::register_logger(created);
  return created;
}

}  // namespace zel
