/*
 * Stages a cloud backup for the next start and can trigger that start. The local checks run first,
 * then the hosted service gives a download address, and the file is fetched, checked, moved into
 * the data directory and staged. Failures of the hosted calls, the download and the staging are
 * turned into 400 replies.
 */
#include "setup/cloud_restore.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "backup/backup_check.hpp"
#include "backup/stage_restore.hpp"
#include "common/api_error.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "hosted/backend_call.hpp"
#include "hosted/endpoint.hpp"
#include "platform/restart.hpp"
#include "setup/first_run.hpp"
#include "setup/recovery_email.hpp"

namespace zel::setup {
namespace {

using nlohmann::json;

// The download address of the address's backup, from the hosted service.
std::string find_cloud_backup(const std::filesystem::path& data_dir, const std::string& email) {
  json reply;
  try {
    reply =
        hosted::call_backend_function(hosted::configured_endpoint(data_dir), "find-cloud-backup", {{"email", email}});
  } catch (const hosted::HostedError& e) {
    throw ApiError::bad_request(e.what());
  }
  if (hosted::says_ok(reply)) {
    // A reply that says ok but carries no address is refused here, before any download starts.
    const auto url = hosted::text_member(reply, "download_url");
    if (!url) throw ApiError::bad_request("reponse serveur invalide");
    return *url;
  }
  if (hosted::text_member(reply, "error") == "not_found") {
    throw ApiError::bad_request("aucune sauvegarde cloud trouvee pour cet email");
  }
  throw ApiError::bad_request("restauration impossible");
}

hosted::TemporaryFile download(const std::string& url, const std::filesystem::path& data_dir,
                               const hosted::DownloadLimits& limits) {
  try {
    return hosted::download_to_temporary_file(url, data_dir, limits);
  } catch (const hosted::DownloadError& e) {
    // Only a missing reply gets a prefix before its detail; a bad status gets a fixed text, and
    // other failures pass their own message on.
    switch (e.failure) {
      case hosted::DownloadFailure::NoReply:
        throw ApiError::bad_request(fmt::format("telechargement impossible: {}", e.what()));
      case hosted::DownloadFailure::BadStatus:
        throw ApiError::bad_request("telechargement de la sauvegarde echoue");
      default:
        throw ApiError::bad_request(e.what());
    }
  }
}

}  // namespace

std::string stage_cloud_restore(db::Pool& pool, const std::filesystem::path& data_dir, hosted::LocalVerification& local,
                                std::string_view email, const hosted::DownloadLimits& limits) {
  {
    // The block gives up the connection before the network steps, which may be slow.
    auto connection = pool.acquire();
    require_first_run(connection.db());
  }
  const auto normalised = normalize_email(email);
  if (!looks_like_email(normalised)) throw ApiError::bad_request("email invalide");
  // Checks the same normalised address that is then looked up, so the proof and the backup concern
  // one address.
  require_verified_recently(data_dir, local, normalised);
  const auto url = find_cloud_backup(data_dir, normalised);

  auto file = download(url, data_dir, limits);
  // Checked while still in the temporary file, so a refused download never takes the staged name.
  if (!backup::is_restorable_database(file.path())) throw ApiError::bad_request(backup::kNotADatabase);
  const auto staged = data_dir / kCloudDownloadFile;
  try {
    // The move comes first because stage_restore is handed the final path.
    file.move_to(staged);
    backup::stage_restore(data_dir, staged);
  } catch (const std::exception& e) {
    throw ApiError::bad_request(e.what());
  }
  return normalised;
}

void restart_soon() {
  // Detached: the process image is replaced, so nothing waits for it.
  std::thread([] {
    std::this_thread::sleep_for(kRestartDelay);
    // An exception leaving a thread would end the whole program; caught here, it is logged and the
    // program keeps running.
    try {
      platform::restart_process();
    } catch (const std::exception& e) {
      logger()->error("redemarrage apres restauration impossible: {}", e.what());
    }
  }).detach();
}

}  // namespace zel::setup
