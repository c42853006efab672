#pragma once

#include <chrono>

namespace zel::bench {

// Health at 64 connections while 32 connections from one other address send a request head
// declaring a 2 MiB body and nothing more (opened again whenever the server closes them), and
// 64 from another read a 60 MiB video 16 KiB every 50 ms, beside health alone; with what the
// stalled clients read and the process's largest resident size. On a server of its own.
void stalled_clients_scenario(std::chrono::milliseconds duration);

}  // namespace zel::bench
