#pragma once

namespace zel::bench {

// The headless program from spawn to first answer on an empty data folder (fresh) and on the
// same folder again (second), and its memory once idle after the second, beside a bare server
// process; medians of ten rounds taken in turns.
void start_scenario();

}  // namespace zel::bench
