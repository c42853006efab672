/*
 * Streams a GET into a new temporary file and hands that file over only after a complete 2xx reply
 * has been synced. The header and body callbacks share one Transfer, where a callback that ends
 * the transfer records its reason. After easy_perform the outcome is judged in a fixed order: the
 * recorded reason, no reply head, a refused status, then other libcurl errors. On a throw, the
 * local objects close and remove the file.
 */
#include "hosted/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "hosted/curl_handle.hpp"
#include "hosted/curl_transport.hpp"

namespace zel::hosted {
namespace {

// Everything the transfer callbacks see.
struct Transfer {
  Transfer(CURL* easy, int file, std::uint64_t limit) : handle(easy), fd(file), max_bytes(limit) {}

  CURL* handle;
  // Borrowed: the Closer in download_to_temporary_file() closes it.
  int fd;
  std::uint64_t max_bytes;
  std::uint64_t written = 0;
  bool head_seen = false;
  bool interim = false;
  std::optional<DownloadError> stopped;  // why a callback ended the transfer

  // Asks libcurl for the latest response code, which is 0 when none came and so counts as no
  // success.
  bool success_status() const {
    long status = 0;
    curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
  }
};

// A head has arrived once the blank line that ends it comes; interim 1xx heads do not count.
std::size_t on_download_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    // Only the first digit matters: in "HTTP/1.1 103" the space is at 8 and position 9 holds '1',
    // so the blank line that follows is ignored.
    t.interim = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '1';
  } else if ((line == "\r\n" || line == "\n") && !t.interim) {
    t.head_seen = true;
  }
  return size * count;
}

std::size_t on_download_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Tested before writing, so the body of an error reply never reaches the file.
  if (!t.success_status()) {
    t.stopped.emplace(DownloadFailure::BadStatus, "statut de reponse refuse");
    return 0;
  }
  // A body of exactly max_bytes passes; a chunk that would cross the limit is dropped whole.
  if (t.written + length > t.max_bytes) {
    t.stopped.emplace(DownloadFailure::Incomplete,
                      fmt::format("la sauvegarde depasse la taille maximale de {} octets", t.max_bytes));
    return 0;
  }
  // write() may take only part of the chunk: after 4096 of 16384 bytes, the next call starts at
  // 4096 with 12288 left. An interrupted call is repeated from the same place.
  for (std::size_t done = 0; done < length;) {
    const auto n = ::write(t.fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      t.stopped.emplace(DownloadFailure::FileSystem, std::strerror(errno));
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  t.written += length;
  return length;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  // The path is empty once the file was moved away or another object took it over.
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TemporaryFile::move_to(const std::filesystem::path& target) {
  // If the rename throws, path_ is still set and the destructor removes the file.
  std::filesystem::rename(path_, target);
  path_.clear();
}

TemporaryFile download_to_temporary_file(const std::string& url, const std::filesystem::path& directory,
                                         const DownloadLimits& limits) {
  // Made before the file, so a missing library or handle fails without touching the disk.
  const auto handle = new_easy<DownloadError>(DownloadFailure::NoReply, DownloadFailure::NoClient);

  auto pattern = (directory / ".download.XXXXXX").string();
  // Replaces the X's in place, hence the mutable string, and creates the file readable and
  // writable by its owner only.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw DownloadError(DownloadFailure::FileSystem, std::strerror(errno));
  // Takes charge right after creation, so each later throw removes the file.
  TemporaryFile file{std::filesystem::path(pattern)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  const auto& c = curl();
  auto* easy = handle.get();
  Transfer transfer(easy, fd, limits.max_bytes);
  char error[CURL_ERROR_SIZE] = {};
  const char* protocols = is_loopback_url(url) ? "http,https" : "https";
  c.easy_setopt(easy, CURLOPT_URL, url.c_str());
  c.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  c.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Redirects must lead to HTTPS, even from a loopback address reached over plain HTTP.
  c.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
  c.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  c.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_download_header);
  c.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_download_body);
  c.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

  const auto code = c.easy_perform(easy);
  // Comes first because libcurl itself would report only a write error.
  if (transfer.stopped) throw *transfer.stopped;
  if (code != CURLE_OK && !transfer.head_seen)
    throw DownloadError(DownloadFailure::NoReply, describe_failure(code, error));
  // Also catches a refused status with an empty body, for which the body callback may never run.
  if (!transfer.success_status()) throw DownloadError(DownloadFailure::BadStatus, "statut de reponse refuse");
  if (code != CURLE_OK) throw DownloadError(DownloadFailure::Incomplete, describe_failure(code, error));
  // A delayed write error can surface here, before the caller renames the file into place.
  if (::fsync(fd) != 0) throw DownloadError(DownloadFailure::FileSystem, std::strerror(errno));
  return file;
}

}  // namespace zel::hosted
