#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/work_weight.hpp"

namespace zel::http {

// Runs posted work on at most `max_threads` threads, each started only when work arrives and
// every thread started so far is busy: most pools of an idle program never need their full
// size, and a thread costs its stack and a start. Started threads stay until join().
//
// Work is posted with its weight (common/work_weight.hpp), which the thread running it holds as
// its own meanwhile. Light work is taken before the heavy work queued ahead of it, until that has
// been passed kMostPasses times; heavy work runs on at most `most_heavy` threads at once, so that
// the others stay free for light work when heavy work fills the queue.
class WorkPool {
 public:
  // A background pool's threads run on what the program's other threads leave of the cores: the
  // kernel stops one as soon as an ordinary thread wakes on its core, not at the end of its time
  // slice, so a long read never keeps an I/O thread waiting for a core.
  // Only the work itself runs so: a background thread takes the pool's queue and hands its result
  // over at the ordinary level (common/thread_level.hpp), since a lock it held while the kernel kept it off a
  // busy core would stop every I/O thread that wants that lock for as long.
  enum class Priority { Normal, Background };

  explicit WorkPool(std::size_t max_threads, Priority priority = Priority::Normal);
  // `most_heavy`, at least 1, is the most threads heavy work holds at once.
  WorkPool(std::size_t max_threads, std::size_t most_heavy, Priority priority = Priority::Normal);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  template <typename Work>
  void post(Work&& work) {
    post(Weight::Light, std::forward<Work>(work));
  }
  template <typename Work>
  void post(Weight weight, Work&& work) {
    enqueue(weight, std::make_unique<Task<std::decay_t<Work>>>(std::forward<Work>(work)));
  }

  // Runs what is queued, and what that work posts, then waits for the threads to end; work
  // posted afterwards is dropped unrun.
  void join();

  std::size_t max_threads() const { return max_threads_; }
  std::size_t started_threads();

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <typename Work>
  struct Task final : Job {
    explicit Task(Work w) : work(std::move(w)) {}
    void run() override { work(); }
    Work work;
  };

  struct Queued {
    std::unique_ptr<Job> job;
    std::size_t passed = 0;  // by light work posted after it
  };
  struct Taken {
    std::unique_ptr<Job> job;
    Weight weight;
  };

  void enqueue(Weight weight, std::unique_ptr<Job> job);
  void serve();
  // Under the mutex: the queued jobs that a free thread may start now, and the next of them.
  std::size_t startable() const;
  Taken take();

  const std::size_t max_threads_;
  const std::size_t most_heavy_;
  const Priority priority_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Queued> light_;
  std::deque<Queued> heavy_;
  std::size_t running_heavy_ = 0;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace zel::http
