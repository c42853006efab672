#pragma once

#include <chrono>

namespace zel::bench {

// Four writes each at one connection beside its own SQL replayed on one thread, in turns, on a
// server of its own: an order of three dishes with recipes, a payment of a served order in full,
// a stock movement and the one-row setup step. Each line also shows the COMMIT's own time on
// both sides, and how many of the request's statements the server ran on a pooled connection.
void lone_writes_scenario(std::chrono::milliseconds duration);

// The same four writes at 8 and at 64 connections beside their SQL replayed on one thread
// (ratio >= 0.85): the writers in line, each syncing its own commit.
void busy_writes_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
