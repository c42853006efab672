#pragma once
// A load generator: N keep-alive connections sending one prepared request over and over for a
// fixed time, each waiting for its answer before the next.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::bench {

struct Load {
  std::uint16_t port = 0;
  std::string request;  // the whole HTTP/1.1 request, sent as it is
  int connections = 64;
  std::chrono::milliseconds duration{5000};
  int threads = 2;  // the generator's own threads
  // The loopback address the connections come from, another device than 127.0.0.1 when set.
  std::string source{};
  // When set, each request sent is the one it gives instead (called from the generator's
  // threads), for routes that take a request once only.
  std::function<std::string()> next_request{};
  // When set, the generator's threads run on that one of its cores only, so that a load measured
  // beside others keeps the same share of the generator as when measured alone.
  std::optional<std::size_t> generator_core{};
  // When set, each connection sends a request that long after its previous one (at once if the
  // answer came later), the connections' turns spread over it: a generator idle between requests
  // times the server, where one always busy times its own queue.
  std::optional<std::chrono::microseconds> interval{};
};

struct Samples {
  double seconds = 0;
  std::size_t errors = 0;            // answers other than 2xx, and broken connections
  std::vector<double> latencies_us;  // of every answer, sorted

  double per_second() const { return static_cast<double>(latencies_us.size()) / seconds; }
  double percentile_us(double p) const;
  // Counts `part` in: its time, errors and answers (sort again before reading percentiles).
  void add(const Samples& part);
};

Samples run_load(const Load& load);

// Measures two things in turns, each `rounds` times for a share of the duration, the two
// swapping places every round, so that a machine whose load drifts (other programs, the disk)
// weighs on both alike.
std::pair<Samples, Samples> in_turns(const std::function<Samples(std::chrono::milliseconds)>& first,
                                     const std::function<Samples(std::chrono::milliseconds)>& second,
                                     std::chrono::milliseconds duration, int rounds = 5);

// Runs `once` from `threads` threads for the duration: the same measure for in-process work.
Samples run_in_process(const std::function<void()>& once, int threads, std::chrono::milliseconds duration);

// "METHOD target" with the given headers and body, keep-alive, with its length.
std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         const std::string& body = "");

// Throughput, latencies and errors of a measure, as a scenario's line shows them.
nlohmann::ordered_json figures(const Samples& s);

// One JSON line on the standard output.
void print(const nlohmann::ordered_json& line);

// A scenario's line, not yet printed: the server's figures beside its baseline's, and their
// throughput ratio.
nlohmann::ordered_json side_by_side(const char* scenario, const Samples& real, const std::string& baseline_name,
                                    const Samples& baseline);

// That line printed with its target and whether it is met.
void print_against(const char* scenario, const Samples& real, const char* baseline_name, const Samples& baseline,
                   const char* target, bool met);

// The same without a target: a line that explains another, with what it shows in `note`.
void print_beside(const char* scenario, const Samples& real, const std::string& baseline_name, const Samples& baseline,
                  const char* note);

}  // namespace zel::bench
