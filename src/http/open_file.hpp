#pragma once
// A file opened for reading, read at given offsets while a reply streams it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace zel::http {

class OpenFile {
 public:
  // None when the file cannot be opened for reading or is not a regular file.
  static std::shared_ptr<const OpenFile> open(const std::filesystem::path& path);

  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `length` bytes from `offset` into `into`; 0 at the end of the file or on a failure.
  std::size_t read_at(char* into, std::size_t length, std::uint64_t offset) const;

 private:
  OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::uint64_t size_;
};

}  // namespace zel::http
