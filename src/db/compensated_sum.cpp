/*
 * Replaces SQLite's sum, total and avg on a connection with versions that share one kind of state.
 * Integers are added exactly; the first real or the first overflow moves the state to a
 * compensated double sum, and it never goes back. `step` adds a row, `inverse` takes one out of a
 * sliding window, and the value functions only read.
 */
#include "db/compensated_sum.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zel::db {
namespace {

// Integers beyond 2^52 are split so that their low bits are not lost in a double.
constexpr std::int64_t kExactDoubleLimit = 4503599627370496LL;

struct SumState {
  CompensatedSum real;
  std::int64_t int_sum = 0;
  std::int64_t count = 0;
  bool approximate = false;
  bool overflow = false;

  void add(double value) { real.add(value); }

  void add_int(std::int64_t value) {
    if (value <= -kExactDoubleLimit || value >= kExactDoubleLimit) {
      // 2^53 + 1 as one double would round to 2^53; split, it adds 9007199254740992 and 1, both
      // exact.
      const std::int64_t big = value - (value % 16384);
      add(static_cast<double>(big));
      add(static_cast<double>(value - big));
    } else {
      add(static_cast<double>(value));
    }
  }

  // `int_sum` still excludes the value that overflowed, so the caller must add that value
  // afterwards.
  void become_approximate() {
    approximate = true;
    real = {};
    add_int(int_sum);
  }

  double real_value() const {
    if (!approximate) return static_cast<double>(int_sum);
    return real.value();
  }
};

// SQLite zeroes this memory and runs no constructor, so zero bytes must stay a valid empty state.
// Asked with size 0, it gives null when no value was added.
SumState* state_of(sqlite3_context* ctx, bool create) {
  return static_cast<SumState*>(sqlite3_aggregate_context(ctx, create ? sizeof(SumState) : 0));
}

void step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  auto* p = state_of(ctx, true);
  if (p == nullptr) return sqlite3_result_error_nomem(ctx);
  ++p->count;
  if (type == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_value_int64(argv[0]);
    if (!p->approximate) {
      std::int64_t out = 0;
      if (!__builtin_add_overflow(p->int_sum, v, &out)) {
        p->int_sum = out;
        return;
      }
      p->overflow = true;
      p->become_approximate();
    }
    p->add_int(v);
  } else {
    if (!p->approximate) p->become_approximate();
    // With a real among the values the sum is a real, so an earlier integer overflow is no longer
    // an error.
    p->overflow = false;
    p->add(sqlite3_value_double(argv[0]));
  }
}

void inverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_numeric_type(argv[0]);
  auto* p = state_of(ctx, true);
  if (p == nullptr || type == SQLITE_NULL) return;
  --p->count;
  if (type == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_value_int64(argv[0]);
    if (!p->approximate) {
      std::int64_t out = 0;
      if (!__builtin_sub_overflow(p->int_sum, v, &out)) {
        p->int_sum = out;
        return;
      }
      p->overflow = true;
      p->become_approximate();
    }
    // The negated minimum does not fit in 64 bits, so 2^63 is added as the maximum, then 1.
    if (v == std::numeric_limits<std::int64_t>::min()) {
      p->add_int(std::numeric_limits<std::int64_t>::max());
      p->add_int(1);
    } else {
      p->add_int(-v);
    }
  } else {
    p->add(-sqlite3_value_double(argv[0]));
  }
}

void sum_value(sqlite3_context* ctx) {
  const auto* p = state_of(ctx, false);
  if (p == nullptr || p->count <= 0) return sqlite3_result_null(ctx);
  if (!p->approximate) return sqlite3_result_int64(ctx, p->int_sum);
  if (p->overflow) return sqlite3_result_error(ctx, "integer overflow", -1);
  sqlite3_result_double(ctx, p->real_value());
}

void total_value(sqlite3_context* ctx) {
  const auto* p = state_of(ctx, false);
  sqlite3_result_double(ctx, p == nullptr ? 0.0 : p->real_value());
}

void avg_value(sqlite3_context* ctx) {
  const auto* p = state_of(ctx, false);
  if (p == nullptr || p->count <= 0) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, p->real_value() / static_cast<double>(p->count));
}

void define(sqlite3* db, const char* name, void (*value)(sqlite3_context*)) {
  // `value` serves both as final and as current value: it reads the state and frees nothing.
  const int rc = sqlite3_create_window_function(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, step, value,
                                                value, inverse, nullptr);
  if (rc != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

}  // namespace

void CompensatedSum::add(double value) {
  const double t = sum_ + value;
  // The smaller operand is the one that loses bits: 1e16, 1, -1e16 leaves 0 in `sum_` and 1 in
  // `error_`.
  if (std::fabs(sum_) > std::fabs(value)) {
    error_ += (sum_ - t) + value;
  } else {
    error_ += (value - t) + sum_;
  }
  sum_ = t;
}

// A finite sum that overflows to infinity leaves the opposite infinity in `error_`; adding both
// would give NaN.
double CompensatedSum::value() const { return std::isinf(error_) ? sum_ : sum_ + error_; }

void register_compensated_sums(sqlite3* db) {
  define(db, "sum", sum_value);
  define(db, "total", total_value);
  define(db, "avg", avg_value);
}

}  // namespace zel::db
