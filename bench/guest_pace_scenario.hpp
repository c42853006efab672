#pragma once
// What a hostile table guest can make the server store and announce, every text at its bound, on
// servers of their own: one table's quantity changes on its largest accepted order from 4
// connections, then the largest orders and changes of 40 tables' guest from a new address each
// time beside 32 readers of the kitchen board. The staff streams' bytes, the database's growth
// and the resident memory, against their targets.

namespace zel::bench {

void guest_pace_scenario();

}  // namespace zel::bench
