#pragma once
// Where the maker's hosted service lives and the key it asks for: configuration of the
// installation, never compiled in.

#include <filesystem>
#include <string>

namespace zel::hosted {

inline constexpr const char* kEndpointFile = "hosted_service.json";

struct Endpoint {
  std::string base_url;  // the project's origin, "https://…", without "/functions/v1" or a trailing "/"
  std::string api_key;   // sent as "apikey"; never logged

  bool configured() const { return !base_url.empty() && !api_key.empty(); }
};

// ZEL_DAVUD_BACKEND_URL and ZEL_DAVUD_BACKEND_KEY when both are set and not empty; else the
// members "base_url" and "api_key" of the data folder's "hosted_service.json"; else an
// endpoint that is not configured. The address is written as the functions' base,
// "https://…/functions/v1", or as the project's origin alone.
Endpoint configured_endpoint(const std::filesystem::path& data_dir);

}  // namespace zel::hosted
