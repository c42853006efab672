/*
 * Finds the hosted service's address and key, from the environment first and then from a JSON file
 * in the data folder, and reduces the address to the project's origin. An absent or malformed
 * source yields empty members, not an error.
 */
#include "hosted/endpoint.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel::hosted {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string config_text(const nlohmann::json& document, const char* name) {
  const auto it = document.find(name);
  // A missing or non-string member reads as empty, which leaves the endpoint unconfigured.
  return it != document.end() && it->is_string() ? it->get<std::string>() : "";
}

constexpr std::string_view kFunctionsBasePath = "/functions/v1";

void drop_trailing_slashes(std::string& url) {
  while (url.ends_with('/')) url.pop_back();
}

// The configured address is the functions' base ("…/functions/v1") or the project's origin;
// both give the origin, under which the functions and the procedures lie.
Endpoint at_project_origin(Endpoint endpoint) {
  drop_trailing_slashes(endpoint.base_url);
  if (endpoint.base_url.ends_with(kFunctionsBasePath)) {
    endpoint.base_url.resize(endpoint.base_url.size() - kFunctionsBasePath.size());
    drop_trailing_slashes(endpoint.base_url);
  }
  return endpoint;
}

}  // namespace

Endpoint configured_endpoint(const std::filesystem::path& data_dir) {
  Endpoint from_environment{environment("ZEL_DAVUD_BACKEND_URL"), environment("ZEL_DAVUD_BACKEND_KEY")};
  // Both variables are needed; one alone is ignored, never combined with the file's other half.
  if (from_environment.configured()) return at_project_origin(std::move(from_environment));

  std::ifstream file(data_dir / kEndpointFile);
  if (!file) return {};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // With exceptions off, invalid JSON gives a discarded value, which the object test below
  // rejects.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return {};
  return at_project_origin({config_text(document, "base_url"), config_text(document, "api_key")});
}

}  // namespace zel::hosted
