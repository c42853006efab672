#pragma once
// What a piece of work weighs in the lines where writes wait (the writers' pool, the write lock):
// a light one passes the heavy ones queued before it, so that a one-row write does not wait
// behind orders of hundreds of lines, and a heavy one is passed at most kMostPasses times, so
// that a flow of light work never starves it.

#include <cstddef>
#include <cstdint>

namespace zel {

enum class Weight : std::uint8_t { Light, Heavy };

inline constexpr std::size_t kMostPasses = 8;

// The weight of the work the calling thread runs: as its pool was told, Light outside any.
Weight current_weight();

// The calling thread runs work of `weight` for the scope.
class WeightScope {
 public:
  explicit WeightScope(Weight weight);
  ~WeightScope();
  WeightScope(const WeightScope&) = delete;
  WeightScope& operator=(const WeightScope&) = delete;

 private:
  Weight outer_;
};

}  // namespace zel
