// The baseline process of the start scenario: the bare server alone in a small program, so
// that its start and its memory are those of a server and not of the bench's own binary.
//   zel_bench_bare PORT

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bare_server.hpp"
#include "platform/usable_cores.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "zel_bench_bare PORT\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  const zel::bench::BareServer server(std::max<std::size_t>(2, zel::platform::usable_cores()),
                                      static_cast<std::uint16_t>(std::stoi(argv[1])));
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
