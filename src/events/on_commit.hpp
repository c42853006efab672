#pragma once

#include <string>
#include <vector>

#include "db/transaction.hpp"
#include "events/publisher.hpp"

namespace zel::events {

// Announces a write's changes once its commit is durable: what is published through it waits
// on the transaction, and reaches `target` in the order of the commits, or never if the write
// fails. The one way to announce a write.
class OnCommit final : public Publisher {
 public:
  OnCommit(db::Transaction& tx, Publisher& target) : tx_(tx), target_(target) {}

  void publish(Event event) override;
  void end_guest_sessions(const std::vector<std::string>& session_ids) override;

 private:
  db::Transaction& tx_;
  Publisher& target_;
};

}  // namespace zel::events
