#include "http/budget.hpp"

namespace zel::http {

bool Budget::take(std::size_t units) {
  auto used = used_.load();
  do {
    if (units > capacity_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + units));
  return true;
}

bool Reservation::grow_to(std::size_t units) {
  if (units <= held_) return true;
  if (!budget_->take(units - held_)) return false;
  held_ = units;
  return true;
}

void Reservation::release() {
  budget_->give_back(held_);
  held_ = 0;
}

}  // namespace zel::http
