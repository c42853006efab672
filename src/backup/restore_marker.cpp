/*
 * Keeps the progress of a restore as plain text: the source path alone while staged, or the path
 * followed by a line for the step reached. Writing appends that line and reading finds the step by
 * it, so both depend on the same two constants. A missing marker is an ordinary answer, while
 * failures become exceptions.
 */
#include "backup/restore_marker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace zel::backup {
namespace fs = std::filesystem;
namespace {

constexpr const char* kMarkerWhiteSpace = " \t\n\v\f\r";
// The line a marker gains once its copy is complete.
constexpr std::string_view kCopiedLine = "\netape: copie prete";
// The line of a marker whose live database is being set aside, before the path it goes to.
constexpr std::string_view kAsideLine = "\netape: base inutilisable mise de cote sous ";

// Text of white space alone gives an empty string. For " /a.db\n", first is 1 and the last kept
// index is 5, so 5 characters remain.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kMarkerWhiteSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kMarkerWhiteSpace) - first + 1));
}

[[noreturn]] void fail_with_errno(const fs::path& path) {
  throw std::runtime_error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
}

}  // namespace

std::optional<RestoreMarker> read_restore_marker(const fs::path& data_dir) {
  const auto marker = data_dir / kRestoreMarker;
  std::error_code ec;
  // The link itself is examined, so a dangling symbolic link counts as a marker and fails at the
  // open instead of passing for none.
  if (!fs::exists(fs::symlink_status(marker, ec))) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  if (!in) fail_with_errno(marker);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error(fmt::format("{}: {}", marker.string(), std::strerror(EIO)));
  if (!is_valid_utf8(text)) {
    throw std::runtime_error(fmt::format("{}: le contenu n'est pas du texte UTF-8", marker.string()));
  }
  auto content = trimmed(text);
  if (content.ends_with(kCopiedLine)) {
    content.resize(content.size() - kCopiedLine.size());
    return RestoreMarker{trimmed(content), RestoreStep::Copied, {}};
  }
  // The last occurrence splits the text, so a source path that held this same line would stay
  // whole.
  if (const auto aside = content.rfind(kAsideLine); aside != std::string::npos) {
    return RestoreMarker{trimmed(std::string_view(content).substr(0, aside)), RestoreStep::SettingAside,
                         content.substr(aside + kAsideLine.size())};
  }
  return RestoreMarker{std::move(content), RestoreStep::Staged, {}};
}

void write_restore_marker(const fs::path& data_dir, const RestoreMarker& marker) {
  const auto path = data_dir / kRestoreMarker;
  // The draft lies in the marker's own folder because a rename cannot cross file systems.
  auto pattern = (data_dir / (std::string(kRestoreMarkerDraft) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail_with_errno(pattern);
  auto text = marker.source.string();
  if (marker.step == RestoreStep::Copied) text += kCopiedLine;
  if (marker.step == RestoreStep::SettingAside) text += std::string(kAsideLine) + marker.aside.string();
  // The sync comes before the rename, so the marker's name never points at text not yet flushed.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // Closing may overwrite errno, so the write's error is kept for the message.
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(pattern.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : saved;
    ::unlink(pattern.c_str());
    errno = error;
    fail_with_errno(path);
  }
}

void remove_restore_marker(const fs::path& data_dir) {
  const auto marker = data_dir / kRestoreMarker;
  std::error_code ec;
  // A marker already gone sets no error, so removing twice is harmless.
  fs::remove(marker, ec);
  if (ec) throw std::runtime_error(fmt::format("{}: {}", marker.string(), ec.message()));
}

}  // namespace zel::backup
