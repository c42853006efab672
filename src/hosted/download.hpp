#pragma once
// Fetching a file offered by the maker's hosted service (a cloud backup) to disk. HTTPS only,
// except to the loopback address (test stubs); the body goes straight to a private temporary
// file, never wholly into memory, and is cut off past a size cap.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zel::hosted {

struct DownloadLimits {
  std::chrono::milliseconds timeout{30'000};  // from connecting to the last byte of the body
  std::uint64_t max_bytes = std::uint64_t{2} << 30;
};

enum class DownloadFailure {
  NoClient,    // the client could not be set up
  NoReply,     // not sent, or no reply head in time
  BadStatus,   // a reply outside 200 to 299
  Incomplete,  // the body could not be read whole (time limit, cut connection, size cap)
  FileSystem,  // the temporary file could not be made or written
};

struct DownloadError : std::runtime_error {
  DownloadFailure failure;
  DownloadError(DownloadFailure f, const std::string& description) : std::runtime_error(description), failure(f) {}
};

// A file in a folder that is removed when this goes away, unless it was moved elsewhere.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }
  // Renames it over `target` (same file system); it is no longer removed afterwards.
  void move_to(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
};

// GETs the address as given, with no header of our own, into a new temporary file in
// `directory`, synced to disk. Throws DownloadError; nothing is left behind then.
TemporaryFile download_to_temporary_file(const std::string& url, const std::filesystem::path& directory,
                                         const DownloadLimits& limits = {});

}  // namespace zel::hosted
