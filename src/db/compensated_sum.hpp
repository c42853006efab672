#pragma once

struct sqlite3;

namespace zel::db {

// Replaces sum(), total() and avg() on a connection by versions that add floating-point
// values with Kahan-Babuska-Neumaier compensation, so that ten rows of 0.1 sum to 1.0.
// Integer inputs keep exact integer arithmetic until a real value or an overflow appears.
void register_compensated_sums(sqlite3* db);

}  // namespace zel::db
