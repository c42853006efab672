/*
 * Derives the user agent half of a device's key from the request headers, and reads the blocked
 * flag stored under the full key.
 */
#include "devices/device_key.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"

namespace zel::devices {
namespace {

constexpr const char* kBlocked = "SELECT is_blocked FROM connected_devices WHERE ip_address = ? AND user_agent = ?";

}  // namespace

std::string device_user_agent(const http::Headers& headers) {
  const auto value = headers.get("user-agent");
  // One byte outside the allowed set, such as those of an accented letter in UTF-8, replaces the
  // whole value; nothing is stripped out of it.
  if (!value || !is_visible_ascii(*value)) return std::string(kUnknownUserAgent);
  // ASCII only: every byte ends a character, so any cut is at a character boundary.
  return std::string(value->substr(0, kMaxUserAgentBytes));
}

bool is_device_blocked(db::Pool& pool, std::string_view ip_address, std::string_view user_agent) {
  // The acquire is inside the try, so a pool that throws also ends in the warning and false.
  try {
    auto connection = pool.acquire();
    const auto flag = db::query_optional(connection.db(), kBlocked,
                                         db::column<std::optional<std::int64_t>>("is_blocked"), ip_address, user_agent);
    return flag && *flag == 1;
  } catch (const std::exception& e) {
    logger()->warn("appareil non verifie ({}, {}): {}", ip_address, user_agent, e.what());
    return false;
  }
}

}  // namespace zel::devices
