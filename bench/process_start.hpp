#pragma once
// A server program started as a child process: how long until it first answers, and how
// much memory it holds once idle.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::bench {

struct StartFigures {
  double first_answer_ms = 0;  // from just before the spawn to the first 200 of the health path
  double idle_rss_mb = 0;      // resident memory after a second without requests
  bool answered = false;
};

// Spawns `program` with `args`, which must serve the health path on `port`, measures it and
// ends it.
StartFigures measure_start(const std::string& program, const std::vector<std::string>& args, std::uint16_t port);

// Milliseconds from just before the spawn of `program` with `args` to its exit; negative when
// it could not be run.
double run_to_exit_ms(const std::string& program, const std::vector<std::string>& args);

// A free loopback port below the range the system picks connecting ports from: a probe
// connecting to a port inside that range may be given the same port as its own and connect
// to itself, so the server never gets it.
std::uint16_t port_outside_ephemeral_range();

}  // namespace zel::bench
