#pragma once
// The scheduling level of a background pool's thread (http/work_pool.hpp): the idle policy while
// it works, so that a long read never keeps an I/O thread waiting for a core, and the ordinary
// level while it holds a lock that the I/O threads share, since the kernel may keep an idle
// thread off a busy core for as long as any ordinary thread wants it.

namespace zel {

// The calling thread serves a background pool: it may run at the idle level from now on.
void serve_in_background();

// The calling thread runs its work at the idle level when `background`, at the ordinary one
// otherwise; nothing changes on a thread that serves no background pool.
void run_in_background(bool background);

// The calling thread runs at the ordinary level for the scope, and at its own level again after.
class Foreground {
 public:
  Foreground();
  ~Foreground();
  Foreground(const Foreground&) = delete;
  Foreground& operator=(const Foreground&) = delete;

 private:
  bool raised_;
};

}  // namespace zel
