#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zel::shell::gtk {

// Work handed to the GLib main loop from any thread. Once closed, new work is dropped on the
// spot and queued work is destroyed unrun, so a thread waiting for its outcome never hangs.
class LoopQueue : public std::enable_shared_from_this<LoopQueue> {
 public:
  static std::shared_ptr<LoopQueue> create() { return std::shared_ptr<LoopQueue>(new LoopQueue()); }

  void post(std::function<void()> work);
  // On the loop's thread, once the loop has ended.
  void close();

 private:
  LoopQueue() = default;
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  unsigned source_ = 0;  // the pending idle source, 0 when none
  bool closed_ = false;
};

}  // namespace zel::shell::gtk
