#pragma once
// The process's local time zone for the life of the guard, for cases that read local hours.

#include <ctime>
#include <optional>

#include "support/scoped_env.hpp"

namespace zel::test {

class LocalZone {
 public:
  // No name leaves the zone as it is.
  explicit LocalZone(const char* name) {
    if (name == nullptr) return;
    env_.emplace("TZ", name);
    tzset();
  }
  ~LocalZone() {
    if (!env_) return;
    env_.reset();
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace zel::test
