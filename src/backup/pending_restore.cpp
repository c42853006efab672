#include "backup/pending_restore.hpp"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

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

}  // namespace

bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, kSqliteHeader.size()> head{};
  return in.read(head.data(), head.size()) && head == kSqliteHeader;
}

RestoreResult apply_pending_restore(const fs::path& data_dir) {
  auto marker = read_restore_marker(data_dir);
  if (!marker) return {RestoreOutcome::NoMarker, {}};
  const auto database = data_dir / db::kDatabaseFile;
  const auto staged = with_suffix(database, kStagedSuffix);

  if (marker->step == RestoreStep::Staged) {
    std::error_code ec;
    if (marker->source.empty() || !fs::exists(marker->source, ec)) {
      remove_restore_marker(data_dir);
      return {RestoreOutcome::SourceMissing, marker->source};
    }
    if (!has_sqlite_header(marker->source)) {
      remove_restore_marker(data_dir);
      return {RestoreOutcome::NotADatabase, marker->source};
    }
    try {
      copy_durably(marker->source, staged);
    } catch (...) {
      fs::remove(staged, ec);
      throw;
    }
    drop_kept_copy(database);
    marker->step = RestoreStep::Copied;
    write_restore_marker(data_dir, *marker);
  }
  // The copy gone from beside the database means it already stands in its place.
  std::error_code ec;
  if (fs::exists(staged, ec)) {
    set_aside(database);
    rename_or_fail(staged, database);
  }
  remove_restore_marker(data_dir);
  return {RestoreOutcome::Applied, marker->source};
}

}  // namespace zel::backup
