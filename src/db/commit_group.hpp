#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "db/error.hpp"

namespace zel::db {

// Writers that queue behind one another share one transaction and one sync of the log: each
// writes inside a savepoint of the group's transaction, and the last of the group commits it for
// all. A member's commit returns only once the group's commit is durable, and fails with it.
// Its state belongs to the holder of the write lock, but for what a member waits on.
class CommitGroup {
 public:
  // A group gathers at most as many writers: the first one's reply waits for all of them.
  static constexpr std::size_t kMaxMembers = 16;

  // What became of one group, waited on by its members once their turn has passed on.
  class Outcome {
   public:
    // Returns once the group ended, or throws its failure.
    void wait();
    void tell(std::optional<DbError> failure);

   private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::optional<DbError> failure_;
  };

  // Whether the writers' connection is inside a group's transaction.
  bool open() const { return outcome_ != nullptr; }
  // Savepoints merged into it, whose writers wait for its end.
  std::size_t members() const { return members_; }

  // Its transaction has begun.
  void opened();
  // A savepoint merged into the group: its writer waits on the outcome.
  std::shared_ptr<Outcome> join();
  // Committed, failed or rolled back: every member is told, and the next writer begins anew.
  void end(std::optional<DbError> failure);

 private:
  std::size_t members_ = 0;
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace zel::db
