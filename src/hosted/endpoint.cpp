#include "hosted/endpoint.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace zel::hosted {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string config_text(const nlohmann::json& document, const char* name) {
  const auto it = document.find(name);
  return it != document.end() && it->is_string() ? it->get<std::string>() : "";
}

Endpoint without_trailing_slash(Endpoint endpoint) {
  while (endpoint.base_url.ends_with('/')) endpoint.base_url.pop_back();
  return endpoint;
}

}  // namespace

Endpoint configured_endpoint(const std::filesystem::path& data_dir) {
  Endpoint from_environment{environment("ZEL_DAVUD_BACKEND_URL"), environment("ZEL_DAVUD_BACKEND_KEY")};
  if (from_environment.configured()) return without_trailing_slash(std::move(from_environment));

  std::ifstream file(data_dir / kEndpointFile);
  if (!file) return {};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return {};
  return without_trailing_slash({config_text(document, "base_url"), config_text(document, "api_key")});
}

}  // namespace zel::hosted
