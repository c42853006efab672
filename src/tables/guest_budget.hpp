#pragma once
// What a table's guests may make the server store and announce, in bytes: every phone of a
// table shares its guest session, and any phone may change its address, so the table is what
// a budget can hold. Each table has a leaky bucket: the bytes of its accepted requests fill it,
// it drains at a steady rate, and past its size the table waits. A write reserves its guess
// before it runs and pays what it really cost once it committed; one that fails pays nothing.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/clock.hpp"

namespace zel::tables {

struct BudgetFigures {
  std::int64_t burst_bytes;       // what a table may spend at once
  std::int64_t bytes_per_minute;  // what it gets back each minute
};

// A party of ten ordering three dishes each on their phones, then one more each, spends
// about 35 KB of order replies; the figures leave it nearly twice that at once, and more within
// the minute.
inline constexpr BudgetFigures kGuestBudget{.burst_bytes = 64 * 1024, .bytes_per_minute = 32 * 1024};

class GuestBudget {
 public:
  class Charge;

  explicit GuestBudget(BudgetFigures figures = kGuestBudget) : figures_(figures) {}

  // A reservation of the table's bytes for one write of at least `guess` bytes at `now`, or
  // none when the table's spending and the writes in flight leave no room for it. A table with
  // nothing spent and nothing in flight takes one write of any size, then waits for it to drain:
  // so a write larger than the burst passes, alone.
  std::optional<Charge> reserve(const std::string& table_id, std::int64_t guess, Instant now);

 private:
  struct Bucket {
    std::int64_t spent = 0;     // paid and not drained yet
    std::int64_t reserved = 0;  // guessed for the writes in flight; never drains
    Instant drained_at{};
  };

  void drain(Bucket& bucket, Instant now) const;  // under the lock
  void settle(const std::string& table_id, std::int64_t reserved, std::optional<std::int64_t> cost, Instant now);

  // Table ids come from stored tables, which only staff create, so the map is as large as the
  // dining room; drained buckets are forgotten once it passes this size.
  static constexpr std::size_t kSweepAbove = 1024;

  const BudgetFigures figures_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

// Move-only; given back unpaid when destroyed before pay().
class GuestBudget::Charge {
 public:
  Charge(Charge&& other) noexcept;
  Charge& operator=(Charge&&) = delete;
  Charge(const Charge&) = delete;
  ~Charge();

  // The write committed and cost `bytes`: they replace the guess in the table's spending.
  void pay(std::int64_t bytes, Instant now);

 private:
  friend class GuestBudget;
  Charge(GuestBudget& budget, std::string table_id, std::int64_t reserved)
      : budget_(&budget), table_id_(std::move(table_id)), reserved_(reserved) {}

  GuestBudget* budget_;  // null once paid or moved from
  std::string table_id_;
  std::int64_t reserved_;
};

}  // namespace zel::tables
