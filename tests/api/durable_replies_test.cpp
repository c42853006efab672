// Replies and events rest on stored data: a retry racing its original waits for it, a failing
// commit fails both, and the last event of a table is its stored state.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "payments/fixture.hpp"
#include "support/disk_faults.hpp"
#include "support/together.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Before the server opens its database, so that its files go through the faults' layer.
struct FaultyDiskFirst {
  FaultyDiskFirst() { DiskFaults::install(); }
};

class DurableReplies : public FaultyDiskFirst, public CashDesk {
 public:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats')");
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('d', 'c', 'Plat', 12.5, 't0')");
  }

  struct Write {
    const char* name;
    const char* target;
    json (DurableReplies::*body)();
    const char* table;
  };

  json order_body() {
    return {{"source", "serveur"}, {"items", {{{"menu_item_id", "d"}, {"quantity", 1}}}}, {"idempotency_key", "k"}};
  }
  json payment_body() {
    if (!served) served = order(25);
    return {{"order_id", *served}, {"method", "carte"}, {"amount", 25}, {"idempotency_key", "k"}};
  }

  // The original and its retry, each on its own connection, both queued on the write lock that
  // the test holds; `before_release` runs before the lock goes.
  std::vector<HttpResponse> original_and_retry(const Write& write, const std::function<void()>& before_release) {
    const auto body = (this->*write.body)();
    auto& lock = state().pool->write_lock();
    lock.lock();
    std::vector<HttpResponse> replies(2);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      senders.emplace_back(
          [&, i] { replies[i] = server.client().send_json("POST", write.target, body, gerant.headers); });
      while (lock.waiting() != i + 1) std::this_thread::yield();
    }
    before_release();
    lock.unlock();
    for (auto& s : senders) s.join();
    return replies;
  }

  std::optional<std::string> served;
};

const DurableReplies::Write kKeyedWrites[] = {
    {"order", "/api/orders", &DurableReplies::order_body, "orders"},
    {"payment", "/api/payments", &DurableReplies::payment_body, "payments"},
};

TEST_F(DurableReplies, ARetryRacingItsOriginalAnswersTheStoredRow) {
  for (const auto& write : kKeyedWrites) {
    SCOPED_TRACE(write.name);
    const auto replies = original_and_retry(write, [] {});
    ASSERT_EQ(replies[0].status, 200u) << replies[0].body;
    ASSERT_EQ(replies[1].status, 200u) << replies[1].body;
    EXPECT_EQ(replies[0].json()["id"], replies[1].json()["id"]);
    EXPECT_EQ(count(std::string(write.table) + " WHERE idempotency_key = 'k'"), 1);
  }
}

TEST_F(DurableReplies, AFailedSyncFailsTheOriginalAndItsRetryAndStopsTheWrites) {
  const auto table_id = table();
  // The first pair meets the failing sync; the next one finds the writes stopped since.
  int failed_syncs = 0;
  for (const auto& write : kKeyedWrites) {
    SCOPED_TRACE(write.name);
    std::optional<DiskFaults::Scoped> failing_sync;
    const auto replies = original_and_retry(write, [&] { failing_sync.emplace(DiskFaults::Fault::Sync); });
    for (const auto& reply : replies) {
      EXPECT_EQ(reply.status, 503u) << reply.body;
      EXPECT_EQ(reply.json()["error"], "erreur d'ecriture sur le disque : redemarrez le serveur");
    }
    failed_syncs += DiskFaults::install().failures();
  }
  EXPECT_GT(failed_syncs, 0);
  // The disk is back, but what the file holds is unknown until a restart.
  const auto later = client.send_json("PATCH", "/api/tables/" + table_id, json{{"seats", 3}}, gerant.headers);
  EXPECT_EQ(later.status, 503u) << later.body;
}

// Each writer's event goes out once its commit is durable and before the next write begins.
TEST_F(DurableReplies, EightWritersOnOneTableLeaveItsStoredStateInTheLastEvent) {
  const auto table_id = table();
  constexpr int kRounds = 40;
  constexpr int kWriters = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    take_events();
    start_together(kWriters, [&](std::size_t i) {
      const auto reply = server.client().send_json("PATCH", "/api/tables/" + table_id,
                                                   json{{"seats", 2 + static_cast<int>(i)}}, gerant.headers);
      EXPECT_EQ(reply.status, 200u) << reply.body;
    });
    std::optional<json> last;
    for (const auto& event : take_events()) {
      if (event.event == "table.updated") last = event.data;
    }
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["seats"].dump(), sql_text("SELECT seats FROM restaurant_tables WHERE id = ?", table_id));
  }
}

}  // namespace
}  // namespace zel::test
