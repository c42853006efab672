#pragma once
// Bringing a cloud backup back on a new installation: the hosted service names the backup of
// the verified recovery address; it is downloaded, checked, and staged for the next start.

#include <chrono>
#include <string>
#include <string_view>

#include <filesystem>

#include "db/pool.hpp"
#include "hosted/download.hpp"
#include "hosted/local_verification.hpp"

namespace zel::setup {

inline constexpr const char* kCloudDownloadFile = "cloud_restore_download.db";
// Long enough for the reply to leave before the process is replaced.
inline constexpr std::chrono::milliseconds kRestartDelay{600};

// Runs every step up to the staged restore and returns the normalised address. The download
// goes to a private temporary file and becomes "cloud_restore_download.db", named by the
// restore marker, only once it is known to be a sound database of this system, so a failure
// never leaves a marker pointing at a broken file. Throws ApiError (403 unless the
// installation is new, 400 for every other refusal) or db::DbError.
std::string stage_cloud_restore(db::Pool& pool, const std::filesystem::path& data_dir, hosted::LocalVerification& local,
                                std::string_view email, const hosted::DownloadLimits& limits = {});

// Restarts the program shortly, so that its start-up applies the staged restore. Only for the
// program in its desktop shell: elsewhere (a server, the tests) the restore waits for the next
// start.
void restart_soon();

}  // namespace zel::setup
