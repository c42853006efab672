#pragma once

namespace zel {

// The whole program: command line, logging, start-up, LAN server; returns the exit status.
int run(int argc, char** argv);

}  // namespace zel
