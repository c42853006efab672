#include "backup/pending_restore.hpp"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "backup/backup_check.hpp"
#include "backup/backups.hpp"
#include "db/open.hpp"
#include "platform/sync_file.hpp"

namespace zel::backup {
namespace fs = std::filesystem;
namespace {

constexpr std::array<char, 16> kSqliteHeader{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                             'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr const char* kStagedSuffix = ".restoring";

[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw std::runtime_error(fmt::format("{}: {}", what, ec.message()));
}

fs::path with_suffix(const fs::path& file, const std::string& suffix) { return fs::path(file.string() + suffix); }

// Copies `source` to `target` and flushes it to the disk, so the rename that follows never
// puts a half-written file in place of the database.
void copy_durably(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) fail(fmt::format("copie de {}", source.string()), ec);
  try {
    platform::sync_file(target);
  } catch (const std::system_error& e) {
    fail(fmt::format("copie de {}", source.string()), e.code());
  }
}

void rename_or_fail(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) fail(fmt::format("renommage de {}", from.string()), ec);
}

// The kept copy of an earlier restore goes before this one sets the database aside.
void drop_kept_copy(const fs::path& database) {
  const auto kept = with_suffix(database, kBeforeRestoreSuffix);
  std::error_code ec;
  for (const char* companion : {"", "-wal", "-shm"}) fs::remove(with_suffix(kept, companion), ec);
}

// Moves the live database and its journal aside, each of them unless a killed start already did.
// The journal goes with it, as the kept copy's own "-wal", because it may hold committed changes
// not yet written into the file; left beside the restored file it would be replayed into it.
void set_aside(const fs::path& database) {
  const auto kept = with_suffix(database, kBeforeRestoreSuffix);
  std::error_code ec;
  if (fs::exists(database, ec)) rename_or_fail(database, kept);
  if (fs::exists(with_suffix(database, "-wal"), ec)) {
    rename_or_fail(with_suffix(database, "-wal"), with_suffix(kept, "-wal"));
  }
  fs::remove(with_suffix(database, "-shm"), ec);
}

// A database of this program that its start would take: it becomes the kept copy. Any other
// file (damaged, another program's, one this process cannot read) may still hold the only copy
// of the day's data, and is kept whatever later restores do.
bool is_unusable(const fs::path& database) {
  std::error_code ec;
  return fs::exists(database, ec) && !is_restorable_database(database);
}

bool is_taken(const fs::path& name) {
  std::error_code ec;
  for (const char* companion : {"", "-wal", "-shm"}) {
    if (fs::exists(with_suffix(name, companion), ec)) return true;
  }
  return false;
}

// The database's name, the suffix and the time, numbered when an earlier one took it.
fs::path unusable_copy_name(const fs::path& database, Instant now) {
  const auto base = with_suffix(database, kUnusableSuffix + utc_file_stamp(now));
  auto name = base;
  for (int n = 2; is_taken(name); ++n) name = with_suffix(base, fmt::format("-{}", n));
  return name;
}

// The database and both of its companions, under the new name and the same suffixes, each unless
// a killed start already moved it: together they stay one database an engine can open.
void move_with_companions(const fs::path& database, const fs::path& target) {
  std::error_code ec;
  for (const char* companion : {"", "-wal", "-shm"}) {
    if (fs::exists(with_suffix(database, companion), ec)) {
      rename_or_fail(with_suffix(database, companion), with_suffix(target, companion));
    }
  }
}

}  // namespace

bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, kSqliteHeader.size()> head{};
  return in.read(head.data(), head.size()) && head == kSqliteHeader;
}

RestoreResult apply_pending_restore(const fs::path& data_dir, Instant now) {
  auto marker = read_restore_marker(data_dir);
  if (!marker) return {RestoreOutcome::NoMarker, {}, {}};
  const auto database = data_dir / db::kDatabaseFile;
  const auto staged = with_suffix(database, kStagedSuffix);

  if (marker->step == RestoreStep::Staged) {
    std::error_code ec;
    if (marker->source.empty() || !fs::exists(marker->source, ec)) {
      remove_restore_marker(data_dir);
      return {RestoreOutcome::SourceMissing, marker->source, {}};
    }
    if (!has_sqlite_header(marker->source)) {
      remove_restore_marker(data_dir);
      return {RestoreOutcome::NotADatabase, marker->source, {}};
    }
    try {
      copy_durably(marker->source, staged);
    } catch (...) {
      fs::remove(staged, ec);
      throw;
    }
    if (is_unusable(database)) {
      marker->step = RestoreStep::SettingAside;
      marker->aside = unusable_copy_name(database, now);
    } else {
      drop_kept_copy(database);
      marker->step = RestoreStep::Copied;
    }
    write_restore_marker(data_dir, *marker);
  }
  fs::path set_aside_to;
  if (marker->step == RestoreStep::SettingAside) {
    move_with_companions(database, marker->aside);
    set_aside_to = marker->aside;
    marker->step = RestoreStep::Copied;
    write_restore_marker(data_dir, *marker);
  }
  // The copy gone from beside the database means it already stands in its place.
  std::error_code ec;
  if (fs::exists(staged, ec)) {
    set_aside(database);
    rename_or_fail(staged, database);
  }
  return {RestoreOutcome::Applied, marker->source, set_aside_to};
}

}  // namespace zel::backup
