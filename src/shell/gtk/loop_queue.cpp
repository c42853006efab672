#include "shell/gtk/loop_queue.hpp"

#include <glib.h>

namespace zel::shell::gtk {

void LoopQueue::post(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    work = nullptr;  // destroyed outside the lock: it may hold promises that others wait on
    return;
  }
  queue_.push_back(std::move(work));
  if (source_ == 0) {
    // The source holds a reference, so a drain never runs on a destroyed queue.
    auto* keep = new std::shared_ptr<LoopQueue>(shared_from_this());
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &LoopQueue::drain, keep,
                              [](void* data) { delete static_cast<std::shared_ptr<LoopQueue>*>(data); });
  }
}

int LoopQueue::drain(void* data) {
  auto& self = **static_cast<std::shared_ptr<LoopQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self.mutex_);
    batch.swap(self.queue_);
    self.source_ = 0;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

void LoopQueue::close() {
  std::deque<std::function<void()>> dropped;
  unsigned source = 0;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    source = source_;
    source_ = 0;
  }
  if (source != 0) g_source_remove(source);
}

}  // namespace zel::shell::gtk
