/*
 * Gates setup on a recently verified address, pairing this machine's identifier with the email so
 * that both go into one question.
 */
#include "setup/recovery_email.hpp"

#include "common/api_error.hpp"
#include "hosted/backend_call.hpp"
#include "hosted/endpoint.hpp"
#include "platform/installation_id.hpp"

namespace zel::setup {

void require_verified_recently(const std::filesystem::path& data_dir, hosted::LocalVerification& local,
                               const std::string& email) {
  std::string machine_id;
  try {
    // Only a std::runtime_error becomes a refusal the user can read; other exceptions pass through
    // unchanged.
    machine_id = platform::get_machine_id(data_dir);
  } catch (const std::runtime_error& e) {
    throw ApiError::bad_request(e.what());
  }
  if (!hosted::confirm_email_verified_recent(hosted::configured_endpoint(data_dir), local, machine_id, email)) {
    throw ApiError::bad_request("verifiez d'abord votre email (code de confirmation)");
  }
}

}  // namespace zel::setup
