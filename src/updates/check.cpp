/*
 * Sends the running version to the hosted "check-update" function and turns the reply into an
 * UpdateCheckResult. The reply is read leniently, so a missing or mistyped member becomes a
 * default and not an error.
 */
#include "updates/check.hpp"

#include "hosted/backend_call.hpp"
#include "updates/version_record.hpp"

namespace zel::updates {
namespace {

// Only a JSON true counts: the text "true", the number 1 or a missing member all read as false.
bool is_true(const nlohmann::json& reply, const char* name) {
  const auto it = reply.find(name);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// Elements that are not texts are skipped, so ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> texts_of(const nlohmann::json& reply, const char* name) {
  std::vector<std::string> out;
  const auto it = reply.find(name);
  if (it == reply.end() || !it->is_array()) return out;
  for (const auto& element : *it)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

nlohmann::json text_or_null(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

}  // namespace

// Absent texts become null, so the object has the same seven keys whatever the reply held.
nlohmann::json UpdateCheckResult::to_json() const {
  return {{"update_available", update_available},
          {"latest_version", text_or_null(latest_version)},
          {"is_required", is_required},
          {"title", text_or_null(title)},
          {"notes", text_or_null(notes)},
          {"changelog", changelog},
          {"download_url", text_or_null(download_url)}};
}

// The values are positional and must follow the member order of UpdateCheckResult; swapping two
// texts such as title and notes would still compile.
UpdateCheckResult read_check_reply(const nlohmann::json& reply) {
  return {is_true(reply, "updateAvailable"),
          hosted::text_member(reply, "latestVersion"),
          is_true(reply, "isRequired"),
          hosted::text_member(reply, "title"),
          hosted::text_member(reply, "notes"),
          texts_of(reply, "changelog"),
          hosted::text_member(reply, "downloadUrl")};
}

UpdateCheckResult check_for_update(const hosted::Endpoint& endpoint) {
  const nlohmann::json request = {
      {"appName", "Mirvo"}, {"channel", "stable"}, {"os", "windows"}, {"currentVersion", kProgramVersion}};
  const auto reply = hosted::call_backend_function(endpoint, "check-update", request);
  // Tested before the reply is read, since a reply holding only "error" would otherwise pass for
  // "no update available".
  if (auto error = hosted::text_member(reply, "error")) throw hosted::HostedError(*error);
  return read_check_reply(reply);
}

}  // namespace zel::updates
