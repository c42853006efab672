/*
 * Times process starts over ten rounds and prints their medians beside those of a small bare
 * server. Each round starts the program twice on one temporary folder, then the bare server, then
 * runs the program with --help to its exit. The second start must follow the first, whose folder
 * it reuses. Taking each kind once a round spreads the machine's drift over them all.
 */
#include "start_scenario.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "load.hpp"
#include "process_start.hpp"
#include "support/temp_dir.hpp"

namespace zel::bench {
namespace {

constexpr int kStartRounds = 10;

// Takes a copy because it sorts. The list must not be empty; with ten values the result is the
// mean of those at indexes 4 and 5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The scale sets the decimals kept: 12.34 gives 12.3 at 10, and 100 keeps two.
double rounded(double value, double scale = 10) { return std::round(value * scale) / scale; }

StartFigures start_program(const test::TempDir& data_dir) {
  const auto port = port_outside_ephemeral_range();
  return measure_start(ZEL_DAVUD_BINARY,
                       {"--headless", "--port", std::to_string(port), "--data-dir", data_dir.path().string()}, port);
}

StartFigures start_bare() {
  const auto port = port_outside_ephemeral_range();
  return measure_start(ZEL_BENCH_BARE_BINARY, {std::to_string(port)}, port);
}

}  // namespace

void start_scenario() {
  std::vector<double> fresh, second, bare, help, rss, bare_rss;
  bool answered = true;
  for (int round = 0; round < kStartRounds; ++round) {
    const test::TempDir data_dir;
    const auto first_start = start_program(data_dir);
    const auto next_start = start_program(data_dir);
    const auto baseline = start_bare();
    // One start without an answer makes this false for good, and the target is then missed
    // whatever the medians.
    answered = answered && first_start.answered && next_start.answered && baseline.answered;
    fresh.push_back(first_start.first_answer_ms);
    second.push_back(next_start.first_answer_ms);
    rss.push_back(next_start.idle_rss_mb);
    bare.push_back(baseline.first_answer_ms);
    bare_rss.push_back(baseline.idle_rss_mb);
    help.push_back(run_to_exit_ms(ZEL_DAVUD_BINARY, {"--help"}));
  }
  // A ratio of medians, not a median of each round's ratios, so one slow round on either side
  // weighs little.
  const double fresh_ratio = median(fresh) / median(bare);
  const double second_ratio = median(second) / median(bare);
  const double idle_rss = median(rss);
  print({{"scenario", "start"},
         {"server",
          {{"fresh_ms", rounded(median(fresh))},
           {"second_ms", rounded(median(second))},
           {"help_ms", rounded(median(help))},
           {"idle_rss_mb", rounded(idle_rss)},
           {"answered", answered}}},
         {"baseline",
          {{"name", "bare Beast server, a small process of its own"},
           {"figures", {{"first_answer_ms", rounded(median(bare))}, {"idle_rss_mb", rounded(median(bare_rss))}}}}},
         {"fresh_ratio", rounded(fresh_ratio, 100)},
         {"second_ratio", rounded(second_ratio, 100)},
         {"target", "fresh <= 4x bare, idle RSS < 12 MB (medians of ten rounds); the second start's ratio a figure"},
         {"met", answered && fresh_ratio <= 4 && idle_rss < 12}});
}

}  // namespace zel::bench
