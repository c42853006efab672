/*
 * Asks the hosted backend for a placement's announcement and turns a HostedError into an empty
 * result, so callers cannot tell an unreachable service from a reply that holds no announcement.
 */
#include "announcements/fetch.hpp"

#include "hosted/backend_call.hpp"
#include "hosted/endpoint.hpp"

namespace zel::announcements {

std::optional<Announcement> fetch_active_announcement(const std::filesystem::path& data_dir,
                                                      const std::string& placement) {
  const nlohmann::json body = {{"appName", "Mirvo"}, {"appVersion", ZEL_DAVUD_VERSION}, {"placement", placement}};
  try {
    return announcement_of_reply(
        hosted::call_backend_function(hosted::configured_endpoint(data_dir), "get-active-announcement", body));
  } catch (const hosted::HostedError&) {
    return std::nullopt;
  }
}

}  // namespace zel::announcements
