/*
 * Lets writers sharing a transaction wait for its end: ending the group wakes each member with
 * success or the same failure.
 */
#include "db/commit_group.hpp"

namespace zel::db {

void CommitGroup::Outcome::wait() {
  std::unique_lock guard(mutex_);
  ended_.wait(guard, [this] { return done_; });
  if (failure_) throw *failure_;
}

void CommitGroup::Outcome::tell(std::optional<DbError> failure) {
  {
    std::lock_guard guard(mutex_);
    done_ = true;
    failure_ = std::move(failure);
  }
  ended_.notify_all();
}

void CommitGroup::opened() { outcome_ = std::make_shared<Outcome>(); }

std::shared_ptr<CommitGroup::Outcome> CommitGroup::join() {
  ++members_;
  return outcome_;
}

void CommitGroup::end(std::optional<DbError> failure) {
  if (outcome_) outcome_->tell(std::move(failure));
  // Members hold their own pointers, so the outcome outlives the group.
  outcome_.reset();
  members_ = 0;
}

}  // namespace zel::db
