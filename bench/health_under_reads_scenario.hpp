#pragma once

#include <chrono>

namespace zel::bench {

// Health at 64 connections while 16 others read the kitchen queue of 100 open orders of 5
// lines, beside health alone; and the queue read's process CPU per request beside the same
// handler run in-process on one thread. On a server of its own.
void health_under_reads_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
