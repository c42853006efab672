/*
 * Makes a local backup and sends it to hosted storage in three steps: ask for an upload address,
 * put the file there, then register it under the storage path given with that address. A refused
 * reply throws and stops the steps that follow. The local copy and its row are finished before the
 * first remote call, so they stay when the upload fails. Without an admin recovery email, nothing
 * is done.
 */
#include "backup/cloud_backup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backup/backups.hpp"
#include "common/utf8.hpp"
#include "db/statement.hpp"
#include "hosted/backend_call.hpp"
#include "hosted/curl_transport.hpp"
#include "platform/installation_id.hpp"

namespace zel::backup {
namespace {

constexpr const char* kAdminEmail =
    "SELECT recovery_email FROM users WHERE role = 'admin' AND recovery_email IS NOT NULL LIMIT 1";

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

std::optional<std::string> admin_email(db::Pool& pool) {
  auto connection = pool.acquire();
  return db::query_optional(connection.db(), kAdminEmail, db::column<std::string>("recovery_email"));
}

// The hosted function's reply when it says ok; its "error" text, or `refused`, otherwise.
nlohmann::json accepted(const nlohmann::json& reply, const char* refused) {
  // The server's own error text wins over the fallback given by the caller.
  if (!hosted::says_ok(reply)) fail(hosted::text_member(reply, "error").value_or(refused));
  return reply;
}

std::string member_or_fail(const nlohmann::json& reply, const char* name) {
  auto text = hosted::text_member(reply, name);
  if (!text) fail(fmt::format("reponse serveur invalide: {} absent", name));
  return *text;
}

void upload(const hosted::Endpoint& endpoint, const std::string& url, std::FILE* file, std::uint64_t size) {
  hosted::Reply reply;
  try {
    reply = hosted::put_file(
        {url, {"apikey: " + endpoint.api_key, "Content-Type: application/octet-stream"}, file, size, kUploadTimeout});
  } catch (const hosted::TransferError& e) {
    fail(fmt::format("upload Storage impossible: {}", e.what()));
  }
  // Just the 2xx range counts as stored: 204 passes, 302 fails. The body becomes part of the error
  // text, so its invalid UTF-8 is replaced first.
  if (reply.status < 200 || reply.status > 299) {
    fail(fmt::format("upload Storage refuse: {}", with_invalid_utf8_replaced(reply.body)));
  }
}

}  // namespace

void cloud_backup(db::Pool& pool, const Clock& clock, const std::filesystem::path& data_dir) {
  const auto email = admin_email(pool);
  if (!email) return;
  const auto machine_id = platform::get_machine_id(data_dir);

  // Older copies go before the new one is written, so their space is free for it; the new copy
  // then comes on top of the number kept here.
  keep_newest_cloud_backups(pool, data_dir, kCloudBackupsKept);
  const auto local = create_backup(pool, clock, data_dir, kCloudBackup);
  File file(std::fopen(local.path.c_str(), "rb"), &std::fclose);
  struct stat info {};
  // The null test comes first because fileno needs an open file. The size is read from the same
  // open file that is uploaded, and that figure is also the one registered.
  if (!file || ::fstat(::fileno(file.get()), &info) != 0) fail(std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);

  const auto endpoint = hosted::configured_endpoint(data_dir);
  const auto offer =
      accepted(hosted::call_backend_function(endpoint, "create-backup-upload-url", {{"machine_id_hash", machine_id}}),
               "URL d'upload indisponible");
  const auto upload_url = member_or_fail(offer, "upload_url");
  const auto storage_path = member_or_fail(offer, "storage_path");
  upload(endpoint, upload_url, file.get(), size);

  // Called for its throw alone, the reply being dropped. It comes last so that a storage path is
  // registered only after its upload was accepted.
  accepted(
      hosted::call_backend_function(
          endpoint, "register-cloud-backup",
          {{"email", *email}, {"machine_id_hash", machine_id}, {"size_bytes", size}, {"storage_path", storage_path}}),
      "enregistrement echoue");
}

}  // namespace zel::backup
