#pragma once
// A full disk for the files of this process, without root: while it lives, a write that would
// grow a file past `bytes` fails (EFBIG, as the process's file size limit makes it), while
// writes inside a file's present size go through, as on a disk with no free block left.
// Process-wide: for one test at a time, and nothing of it is left behind.

#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

namespace zel::test {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 0) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    // Past the limit the kernel also sends SIGXFSZ, which would end the process.
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{bytes, saved_.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &full) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FullDisk() { free_space(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Space is back.
  void free_space() {
    if (freed_) return;
    freed_ = true;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  sighandler_t saved_signal_ = SIG_DFL;
  bool freed_ = false;
};

}  // namespace zel::test
