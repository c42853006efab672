#pragma once
// The off-site copy: a local "cloud" backup uploaded to the maker's hosted service and
// registered there under this installation and the admin's recovery e-mail.

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::backup {

inline constexpr std::chrono::seconds kUploadTimeout{30};
// With the run's own copy, a day of hourly runs stays.
inline constexpr std::size_t kCloudBackupsKept = 23;

// Does nothing while no admin has a recovery e-mail. Otherwise drops the older cloud copies,
// backs up, uploads and registers. Throws std::runtime_error with the text to show or log;
// no text carries the upload address or the key. The local copy and its row stay whatever
// happens to the upload.
void cloud_backup(db::Pool& pool, const Clock& clock, const std::filesystem::path& data_dir);

}  // namespace zel::backup
