#pragma once

#include <chrono>

namespace zel::bench {

// Health at 8 connections, each asking once a millisecond, while 16 others read the kitchen
// queue of 100 open orders of 5 lines and 16 the guest page of a table, beside health alone;
// and the queue read's server CPU per request beside its SQL and its handler run in-process on
// one thread. On a server of its own.
void health_under_reads_scenario(std::chrono::milliseconds duration);

// A staff member's read of one table at 1 connection, once a millisecond (the caller from the
// accounts cache, the row through the pool, both on the I/O thread), while 16 read the kitchen
// queue and 16 the guest page, beside the read alone, with a busy loop of ordinary priority on
// each of the server's cores throughout; once with the readers at the idle policy and once at
// the ordinary one. On a server of its own each.
void readers_priority_scenario(std::chrono::milliseconds duration);

// The guest page of a table with its menu of 40 dishes and its open order, over HTTP at 16
// connections beside the same route answered in-process on as many threads.
void guest_page_scenario(std::chrono::milliseconds duration);

// Health at 8 connections while 8 others read the delivery board over a year of history, beside
// health alone.
void health_beside_board_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
