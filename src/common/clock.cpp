#include "common/clock.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace zel {

std::string to_rfc3339(std::chrono::system_clock::time_point instant) {
  const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(instant);
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(micros);
  const auto fraction = (micros - seconds).count();
  const std::tm utc = fmt::gmtime(std::chrono::system_clock::to_time_t(seconds));
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}Z", utc, fraction);
}

std::string now_rfc3339() { return to_rfc3339(std::chrono::system_clock::now()); }

}  // namespace zel
