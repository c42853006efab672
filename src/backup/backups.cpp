#include "backup/backups.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "backup/backup_check.hpp"
#include "backup/restore_marker.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "platform/private_files.hpp"
#include "platform/sync_file.hpp"

namespace zel::backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kVacuumInto = "VACUUM INTO ?";
constexpr const char* kInsertBackup =
    "INSERT INTO backups (id, file_path, backup_type, size_bytes, created_at) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kSelectBackups =
    "SELECT id, file_path, backup_type, size_bytes, created_at FROM backups ORDER BY created_at DESC";
constexpr const char* kOlderCloudBackups =
    "SELECT id, file_path FROM backups WHERE backup_type = 'cloud' ORDER BY created_at DESC LIMIT -1 OFFSET ?";
constexpr const char* kDeleteBackup = "DELETE FROM backups WHERE id = ?";

// Two VACUUM INTO aimed at one new file could both find it missing and write it together.
std::mutex backup_in_progress;

constexpr std::string_view kBackupPrefix = "zel-resto-";
constexpr std::string_view kBackupExtension = ".db";

std::string file_name_at(Instant instant) {
  return fmt::format("{}{}{}", kBackupPrefix, utc_file_stamp(instant), kBackupExtension);
}

// The time in a backup file's name, "zel-resto-YYYYMMDD-HHMMSS.db"; none for another name.
std::optional<Instant> time_in_name(std::string_view name) {
  if (!name.starts_with(kBackupPrefix) || !name.ends_with(kBackupExtension)) return std::nullopt;
  const auto stamp = name.substr(kBackupPrefix.size(), name.size() - kBackupPrefix.size() - kBackupExtension.size());
  if (stamp.size() != 15 || stamp[8] != '-') return std::nullopt;
  return parse_rfc3339(fmt::format("{}-{}-{}T{}:{}:{}Z", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
                                   stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2)));
}

// When a backup file was made, as precisely as the rows the program writes: the last write of its
// copy, which follows the second its name gives. A file written or copied since (its time an hour
// or more past its name, or before it) says no more than its name.
Instant made_at(const fs::path& file, Instant named_at) {
  using namespace std::chrono;
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return named_at;
  const auto at = time_point_cast<microseconds>(file_clock::to_sys(written));
  return at >= named_at && at - named_at < hours(1) ? at : named_at;
}

// The files of the backups folder named as backups are, newest first: the name carries the UTC
// time in digits of fixed width, so it sorts by time.
std::vector<fs::path> named_backups(const fs::path& data_dir) {
  std::vector<fs::path> named;
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / kBackupsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with(kBackupPrefix) && name.ends_with(kBackupExtension)) named.push_back(it->path());
  }
  std::sort(named.begin(), named.end(), std::greater<>());
  return named;
}

// One text for the paths that name one file, however they were written.
std::string same_file_text(const fs::path& file) {
  std::error_code ec;
  const auto resolved = fs::weakly_canonical(file, ec);
  return ec ? file.lexically_normal().string() : resolved.string();
}

// The folder holds whole copies of the database, password hashes included.
fs::path backups_folder(const fs::path& data_dir) {
  const auto folder = data_dir / kBackupsFolder;
  try {
    platform::create_private_folder(folder);
  } catch (const fs::filesystem_error& e) {
    throw std::runtime_error(e.code().message());
  }
  return folder;
}

// A copy under its partial name, removed when it goes: once it has its name, or after a failure.
struct PartialCopy {
  explicit PartialCopy(std::string file) : path(std::move(file)) {}
  ~PartialCopy() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;

  std::string path;
};

// Gives the whole copy its name, never over an existing file. The engine writes the copy
// without syncing it, so it is synced first.
void name_when_whole(const std::string& partial, const std::string& path) {
  try {
    platform::sync_file(partial);
  } catch (const std::system_error& e) {
    throw std::runtime_error(e.code().message());
  }
  if (::link(partial.c_str(), path.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
}

// Whether the file is one of the backups folder's own, links resolved.
bool inside(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  const auto resolved = fs::canonical(file, ec);
  return !ec && fs::is_regular_file(resolved, ec) && resolved.parent_path() == fs::canonical(folder, ec) && !ec;
}

// Removes the files of the folder whose names match, each with a line in the log.
void remove_left_behind(const fs::path& folder, const std::function<bool(std::string_view)>& left_behind,
                        std::string_view what) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& file = it->path();
    std::error_code not_removed;
    if (left_behind(file.filename().string()) && fs::remove(file, not_removed)) {
      logger()->warn("Zel Davud: {}: {}", what, file.string());
    }
  }
}

}  // namespace

std::string utc_file_stamp(Instant instant) {
  using namespace std::chrono;
  const auto day = floor<days>(instant);
  const year_month_day date(day);
  const hh_mm_ss time(floor<seconds>(instant - day));
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

nlohmann::json BackupInfo::to_json() const {
  return {{"path", path}, {"size_bytes", size_bytes}, {"created_at", created_at}};
}

nlohmann::json BackupRecord::to_json() const {
  return {{"id", id},
          {"file_path", file_path},
          {"backup_type", backup_type},
          {"size_bytes", size_bytes ? nlohmann::json(*size_bytes) : nlohmann::json()},
          {"created_at", created_at}};
}

BackupInfo create_backup(db::Pool& pool, const Clock& clock, const fs::path& data_dir, std::string_view backup_type,
                         const BeforeCommit& before_commit) {
  std::lock_guard one_at_a_time(backup_in_progress);
  const auto path = (backups_folder(data_dir) / file_name_at(clock.now())).string();
  {
    const PartialCopy partial(path + std::string(kPartialSuffix));
    // The engine would create the copy with the process's umask, readable by every local account:
    // it takes an empty file as its target, made here for the owner alone.
    try {
      platform::make_owner_only(partial.path);
    } catch (const fs::filesystem_error& e) {
      throw std::runtime_error(e.code().message());
    }
    {
      // A plain connection, not the writers' queue: the copy is a read and writers go on.
      auto connection = pool.acquire();
      db::exec(connection.db(), kVacuumInto, partial.path);
    }
    name_when_whole(partial.path, path);
  }
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error(ec.message());
  BackupInfo info{path, size, now_rfc3339(clock)};
  db::write(pool, [&](db::Write& write) {
    db::exec(write.db(), kInsertBackup, new_id(), info.path, backup_type, static_cast<std::int64_t>(size),
             info.created_at);
    if (before_commit) before_commit(write, info);
  });
  return info;
}

std::vector<BackupRecord> list_backups(db::Pool& pool) {
  auto connection = pool.acquire();
  return db::query_all(connection.db(), kSelectBackups, [](const db::Row& row) {
    return BackupRecord{row.get<std::string>("id"), row.get<std::string>("file_path"),
                        row.get<std::string>("backup_type"), row.get<std::optional<std::int64_t>>("size_bytes"),
                        row.get<std::string>("created_at")};
  });
}

void keep_newest_cloud_backups(db::Pool& pool, const fs::path& data_dir, std::size_t kept) {
  struct Old {
    std::string id;
    std::string file_path;
  };
  std::vector<Old> old;
  {
    auto connection = pool.acquire();
    old = db::query_all(
        connection.db(), kOlderCloudBackups,
        [](const db::Row& row) {
          return Old{row.get<std::string>("id"), row.get<std::string>("file_path")};
        },
        static_cast<std::int64_t>(kept));
  }
  const auto folder = data_dir / kBackupsFolder;
  std::vector<std::string> gone;
  for (const auto& backup : old) {
    std::error_code ec;
    if (inside(folder, backup.file_path) && !fs::remove(backup.file_path, ec) && ec) continue;
    gone.push_back(backup.id);
  }
  if (gone.empty()) return;
  db::write(pool, [&](db::Database& db) {
    for (const auto& id : gone) db::exec(db, kDeleteBackup, id);
  });
}

std::optional<fs::path> newest_restorable_backup(const fs::path& data_dir) {
  for (const auto& file : named_backups(data_dir)) {
    if (is_restorable_database(file)) return file;
  }
  return std::nullopt;
}

void record_unlisted_backups(db::Pool& pool, const fs::path& data_dir) {
  std::set<std::string> listed;
  for (const auto& record : list_backups(pool)) listed.insert(same_file_text(record.file_path));
  std::vector<BackupInfo> unlisted;
  for (const auto& file : named_backups(data_dir)) {
    const auto time = time_in_name(file.filename().string());
    std::error_code ec;
    if (!time || !fs::is_regular_file(file, ec) || listed.contains(same_file_text(file))) continue;
    const auto size = fs::file_size(file, ec);
    if (!ec) unlisted.push_back({file.string(), size, to_rfc3339(made_at(file, *time))});
  }
  if (unlisted.empty()) return;
  db::write(pool, [&](db::Database& db) {
    for (const auto& backup : unlisted) {
      db::exec(db, kInsertBackup, new_id(), backup.path, kManualBackup, static_cast<std::int64_t>(backup.size_bytes),
               backup.created_at);
    }
  });
}

void remove_leftovers(const fs::path& data_dir) {
  const auto journal_suffix = std::string(kPartialSuffix) + "-journal";
  remove_left_behind(
      data_dir / kBackupsFolder,
      [&](std::string_view name) { return name.ends_with(kPartialSuffix) || name.ends_with(journal_suffix); },
      "sauvegarde inachevee supprimee");
  remove_left_behind(
      data_dir, [](std::string_view name) { return name.starts_with(kRestoreMarkerDraft); },
      "marqueur de restauration inacheve supprime");
}

}  // namespace zel::backup
