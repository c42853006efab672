#pragma once
// The local backups: compacted copies of the live database in the data folder's "backups"
// folder, each recorded as one `backups` row. This file owns that table.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "db/write.hpp"

namespace zel::backup {

inline constexpr const char* kBackupsFolder = "backups";
inline constexpr std::string_view kManualBackup = "manuel";
inline constexpr std::string_view kCloudBackup = "cloud";

// The UTC time as a backup's name carries it, "%Y%m%d-%H%M%S".
std::string utc_file_stamp(Instant instant);

struct BackupInfo {
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string created_at;

  nlohmann::json to_json() const;
};

struct BackupRecord {
  std::string id;
  std::string file_path;
  std::string backup_type;
  std::optional<std::int64_t> size_bytes;
  std::string created_at;

  nlohmann::json to_json() const;
};

// Runs on the row's own write transaction, before it commits: a caller's activity row.
using BeforeCommit = std::function<void(db::Write&, const BackupInfo&)>;

// Writes "backups/zel-resto-{UTC %Y%m%d-%H%M%S}.db" with VACUUM INTO, which takes a
// consistent snapshot (write-ahead log included) while writers go on, then records its row.
// The copy is written, for the owner alone (0600), under the name followed by kPartialSuffix and
// takes its name once whole
// and synced, so that a backup under its name is never half-written. One backup runs at a
// time, so a second one in the same second fails on the existing file. Throws
// std::runtime_error with the file system's or the database's own text; a failure after the
// copy leaves the file without a row.
BackupInfo create_backup(db::Pool& pool, const Clock& clock, const std::filesystem::path& data_dir,
                         std::string_view backup_type, const BeforeCommit& before_commit = {});

// What a backup is called while it is written.
inline constexpr std::string_view kPartialSuffix = ".partial";

// Removes what a process killed while writing a backup or a restore marker left: in the
// backups folder the partial copies and their journals, in the data folder the marker's drafts;
// each removal is logged. Finished backups are left alone. Run at start, before any backup or
// restore can be under way.
void remove_leftovers(const std::filesystem::path& data_dir);

// The newest file of the backups folder, by the time in its name, that the start-up would take
// (is_restorable_database); nullopt when there is none. Reads the folder, not the `backups` rows:
// it serves when the database itself cannot be opened.
std::optional<std::filesystem::path> newest_restorable_backup(const std::filesystem::path& data_dir);

// Records, as "manuel" backups, the files of the backups folder named as backups that no row
// names, each at the time its copy was last written, as precise as a row's own time, or at the
// time in its name when the file's time does not follow it within the hour. A restored database knows only the backups
// made before its own copy, while the files of the later ones are still there: the start that applies a restore runs
// it. Throws db::DbError.
void record_unlisted_backups(db::Pool& pool, const std::filesystem::path& data_dir);

// Every row, newest first. Throws db::DbError.
std::vector<BackupRecord> list_backups(db::Pool& pool);

// Deletes the "cloud" rows beyond the `kept` newest, with their files when they lie in the
// backups folder (a file that cannot be deleted keeps its row); other types are never
// touched. Throws db::DbError.
void keep_newest_cloud_backups(db::Pool& pool, const std::filesystem::path& data_dir, std::size_t kept);

}  // namespace zel::backup
