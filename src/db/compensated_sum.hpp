#pragma once

struct sqlite3;

namespace zel::db {

// Adds doubles with Kahan-Babuska-Neumaier compensation: ten times 0.1 gives 1.0. Zeroed memory
// is an empty sum.
class CompensatedSum {
 public:
  void add(double value);
  double value() const;

 private:
  double sum_ = 0;
  double error_ = 0;
};

// Replaces sum(), total() and avg() on a connection by versions that add floating-point
// values with Kahan-Babuska-Neumaier compensation, so that ten rows of 0.1 sum to 1.0.
// Integer inputs keep exact integer arithmetic until a real value or an overflow appears.
void register_compensated_sums(sqlite3* db);

}  // namespace zel::db
