#include "tables/guest_budget.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace zel::tables {

std::optional<GuestBudget::Charge> GuestBudget::reserve(const std::string& table_id, std::int64_t guess, Instant now) {
  const std::lock_guard lock(mutex_);
  if (buckets_.size() > kSweepAbove) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      drain(it->second, now);
      it = it->second.spent == 0 && it->second.reserved == 0 ? buckets_.erase(it) : std::next(it);
    }
  }
  auto& bucket = buckets_.try_emplace(table_id, Bucket{.drained_at = now}).first->second;
  drain(bucket, now);
  guess = std::max<std::int64_t>(guess, 1);  // a write in flight always keeps the table from idle
  const bool idle = bucket.spent == 0 && bucket.reserved == 0;
  if (!idle && bucket.spent + bucket.reserved + guess > figures_.burst_bytes) return std::nullopt;
  bucket.reserved += guess;
  return Charge(*this, table_id, guess);
}

void GuestBudget::drain(Bucket& bucket, Instant now) const {
  if (now <= bucket.drained_at) return;
  constexpr std::int64_t kMinute = 60'000'000;  // microseconds
  const auto elapsed = (now - bucket.drained_at).count();
  // Past the time that empties the bucket the product is not needed, and could overflow.
  if (elapsed >= bucket.spent * kMinute / figures_.bytes_per_minute + 1) {
    bucket.spent = 0;
    bucket.drained_at = now;
    return;
  }
  // Only whole bytes drain, and only their time is used up: frequent requests must not each
  // round a fraction of a byte away.
  const auto bytes = elapsed * figures_.bytes_per_minute / kMinute;
  bucket.spent -= bytes;
  bucket.drained_at += std::chrono::microseconds(bytes * kMinute / figures_.bytes_per_minute);
}

void GuestBudget::settle(const std::string& table_id, std::int64_t reserved, std::optional<std::int64_t> cost,
                         Instant now) {
  const std::lock_guard lock(mutex_);
  auto found = buckets_.find(table_id);
  if (found == buckets_.end()) return;  // cannot happen: a bucket with writes in flight is never swept
  auto& bucket = found->second;
  bucket.reserved -= reserved;
  if (!cost) return;
  drain(bucket, now);
  bucket.spent += *cost;
}

GuestBudget::Charge::Charge(Charge&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      table_id_(std::move(other.table_id_)),
      reserved_(other.reserved_) {}

GuestBudget::Charge::~Charge() {
  if (budget_) budget_->settle(table_id_, reserved_, std::nullopt, {});
}

void GuestBudget::Charge::pay(std::int64_t bytes, Instant now) {
  if (!budget_) return;
  std::exchange(budget_, nullptr)->settle(table_id_, reserved_, bytes, now);
}

}  // namespace zel::tables
