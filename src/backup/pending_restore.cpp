#include "backup/pending_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "db/open.hpp"

namespace zel::backup {
namespace fs = std::filesystem;
namespace {

constexpr std::array<char, 16> kSqliteHeader{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                             'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

[[noreturn]] void fail(const std::string& what, const std::error_code& ec) {
  throw std::runtime_error(fmt::format("{}: {}", what, ec.message()));
}

std::string read_marker(const fs::path& marker) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) fail(marker.string(), std::error_code(errno, std::generic_category()));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) fail(marker.string(), std::error_code(EIO, std::generic_category()));
  if (!is_valid_utf8(text)) {
    throw std::runtime_error(fmt::format("{}: le contenu n'est pas du texte UTF-8", marker.string()));
  }
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

fs::path with_suffix(const fs::path& file, const std::string& suffix) { return fs::path(file.string() + suffix); }

// Copies `source` to `target` and flushes it to the disk, so the rename that follows never
// puts a half-written file in place of the database.
void copy_durably(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) fail(fmt::format("copie de {}", source.string()), ec);
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int sync_error = errno;
  if (fd >= 0) ::close(fd);
  if (!synced) fail(fmt::format("copie de {}", source.string()), std::error_code(sync_error, std::generic_category()));
}

void rename_or_fail(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) fail(fmt::format("renommage de {}", from.string()), ec);
}

// Moves the live database and its journal aside. The journal goes with it, as the kept copy's
// own "-wal", because it may hold committed changes not yet written into the file; left beside
// the restored file it would be replayed into it.
void set_aside(const fs::path& database) {
  const auto kept = with_suffix(database, kBeforeRestoreSuffix);
  std::error_code ec;
  if (fs::exists(database, ec)) {
    for (const char* stale : {"", "-wal", "-shm"}) fs::remove(with_suffix(kept, stale), ec);
    rename_or_fail(database, kept);
  }
  if (fs::exists(with_suffix(database, "-wal"), ec))
    rename_or_fail(with_suffix(database, "-wal"), with_suffix(kept, "-wal"));
  fs::remove(with_suffix(database, "-shm"), ec);
}

void remove_marker(const fs::path& marker) {
  std::error_code ec;
  fs::remove(marker, ec);
  if (ec) fail(marker.string(), ec);
}

}  // namespace

bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, kSqliteHeader.size()> head{};
  return in.read(head.data(), head.size()) && head == kSqliteHeader;
}

RestoreResult apply_pending_restore(const fs::path& data_dir) {
  const auto marker = data_dir / kRestoreMarker;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(marker, ec))) return {RestoreOutcome::NoMarker, {}};

  const fs::path source = read_marker(marker);
  if (source.empty() || !fs::exists(source, ec)) {
    remove_marker(marker);
    return {RestoreOutcome::SourceMissing, source};
  }
  if (!has_sqlite_header(source)) {
    remove_marker(marker);
    return {RestoreOutcome::NotADatabase, source};
  }

  const auto database = data_dir / db::kDatabaseFile;
  const auto staged = with_suffix(database, ".restoring");
  try {
    copy_durably(source, staged);
  } catch (...) {
    fs::remove(staged, ec);
    throw;
  }
  set_aside(database);
  rename_or_fail(staged, database);
  remove_marker(marker);
  return {RestoreOutcome::Applied, source};
}

}  // namespace zel::backup
