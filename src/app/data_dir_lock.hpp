#pragma once
// One process at a time on a data folder: two servers would each keep their own settings,
// codes and caches in memory, and the one would read the other's writes stale.

#include <filesystem>
#include <string>
#include <variant>

namespace zel {

inline constexpr const char* kLockFile = "zel-davud.lock";

// An exclusive lock on the data folder's lock file, which holds the owner's process id. The
// kernel releases it when the process ends, however it ends; an exec releases it too, so that a
// restarted program takes it again.
class DataDirLock {
 public:
  // Who holds the lock: the process id as its file reads, "inconnu" when it reads none.
  struct Held {
    std::string pid;
  };

  // Takes the lock and writes this process's id into the file. When another process holds it,
  // neither the file nor anything else is changed. The folder must exist. Throws
  // std::runtime_error when the file cannot be opened.
  static std::variant<DataDirLock, Held> try_acquire(const std::filesystem::path& data_dir);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&&) = delete;
  DataDirLock(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_;
};

// What a process that finds the folder taken says before it ends.
std::string data_dir_taken_message(const std::filesystem::path& data_dir, const DataDirLock::Held& holder);

}  // namespace zel
