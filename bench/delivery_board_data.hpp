#pragma once

#include "state/app_state.hpp"

namespace zel::bench {

// 200 open deliveries, half of them with the driver "bench-driver", after a year of delivered
// and paid ones (a hundred a day).
void arrange_delivery_board(const AppState& state);

}  // namespace zel::bench
