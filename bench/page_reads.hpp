#pragma once
// What a piece of work costs the process beyond its time: the pages SQLite read from the
// database file and its log (a page found in a connection's own cache costs no read), and the
// threads' voluntary context switches.

#include <cstdint>

namespace zel::bench {

// Makes the counting file system SQLite's default. Call it in main before the first connection
// opens: connections opened earlier are not counted.
void count_page_reads();

struct CostCounters {
  std::uint64_t page_reads = 0;
  std::uint64_t voluntary_switches = 0;  // of every thread of the process, the generator's too
};

CostCounters cost_counters();

}  // namespace zel::bench
