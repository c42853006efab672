#pragma once
// Whether the maker's hosted service offers a newer version than this one.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hosted/endpoint.hpp"

namespace zel::updates {

struct UpdateCheckResult {
  bool update_available = false;
  std::optional<std::string> latest_version;
  bool is_required = false;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::vector<std::string> changelog;
  std::optional<std::string> download_url;

  nlohmann::json to_json() const;
};

// The reply's members taken when of their kind, defaults for the rest.
UpdateCheckResult read_check_reply(const nlohmann::json& reply);

// Asks "check-update" for this version. Throws hosted::HostedError with the call's text, or
// with the reply's "error" when that is a text. Blocks up to the call's time limit.
UpdateCheckResult check_for_update(const hosted::Endpoint& endpoint);

}  // namespace zel::updates
