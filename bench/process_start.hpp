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

}  // namespace zel::bench
