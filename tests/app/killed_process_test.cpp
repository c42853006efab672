// The program killed with SIGKILL while it writes: what it acknowledged is on disk.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "db/statement.hpp"
#include "support/child_process.hpp"
#include "support/held_port.hpp"
#include "support/http_client.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

TEST(KilledProcess, EveryOrderAcknowledgedBeforeAKillDuringWritesIsStored) {
  const test::TempDir dir;
  test::HeaderList staff;
  {
    const auto state = build_app_state(dir.path());
    staff = test::new_staff_session(state, "admin");
    test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats')");
    test::run_sql(state,
                  "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('d', 'c', "
                  "'Plat', 12.5, 't0')");
  }
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(dir.path(), port)});
  ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(dir.path());

  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::string refusal;  // the reply that stopped the orders before the kill, if one did
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    try {
      test::HttpClient client(port);
      while (!stop) {
        const auto reply = client.send_json(
            "POST", "/api/orders",
            std::string(R"({"source": "serveur", "items": [{"menu_item_id": "d", "quantity": 1}]})"), staff);
        if (reply.status != 200) {
          std::lock_guard lock(mutex);
          refusal = reply.body;
          return;
        }
        std::lock_guard lock(mutex);
        acknowledged.push_back(reply.json()["id"].get<std::string>());
      }
    } catch (const std::exception&) {
      // the connection broke with the kill
    }
  });
  constexpr std::size_t kBeforeKill = 40;
  for (int wait = 0; wait < 3000; ++wait) {
    {
      std::lock_guard lock(mutex);
      if (acknowledged.size() >= kBeforeKill) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  program.kill_now();
  stop = true;
  sender.join();

  ASSERT_GE(acknowledged.size(), kBeforeKill) << refusal;
  SQLite::Database db((dir.path() / "zel-davud.db").string(), SQLite::OPEN_READWRITE);
  for (const auto& id : acknowledged) {
    EXPECT_EQ(db::query_scalar<std::int64_t>(db, "SELECT COUNT(*) FROM orders WHERE id = ?", id), 1) << id;
  }
}

// The disk filled up, then the program was killed: the next start finds no room to write.
TEST(KilledProcess, AStartOnAFullDiskAfterAKillServesReadsAndRefusesWrites) {
  const test::TempDir dir;
  test::HeaderList gerant;
  {
    const auto state = build_app_state(dir.path());
    gerant = test::new_staff_session(state, "gerant");
  }
  const std::string expense = R"({"category": "gaz", "label": "Gaz", "amount": 10})";
  {
    const auto port = test::free_port();
    test::ChildProcess program({.args = test::headless_args(dir.path(), port)});
    ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(dir.path());
    test::HttpClient client(port);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client.send_json("POST", "/api/expenses", expense, gerant).status, 200u);
    // Rows past the end of the file, left in the log by the kill: the next start must write.
    {
      SQLite::Database db((dir.path() / "zel-davud.db").string(), SQLite::OPEN_READWRITE);
      db.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "INSERT INTO expenses (id, category, label, amount, created_at) "
          "SELECT 'e' || i, 'gaz', 'avant', 1, '2026-03-14T09:00:00+00:00' FROM n");
    }
    program.kill_now();
  }

  const auto port = test::free_port();
  // Room for the log's shared-memory index alone, which each start truncates and grows back.
  test::ChildProcess program({.args = test::headless_args(dir.path(), port), .file_bytes = 32 * 1024});
  ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(dir.path());
  test::HttpClient client(port);
  const auto listed = client.get("/api/expenses", gerant);
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_EQ(listed.json().size(), 300u);
  const auto refused = client.send_json("POST", "/api/expenses", expense, gerant);
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.body, R"({"error":"espace disque insuffisant, aucune modification n'est possible"})");
}

}  // namespace
}  // namespace zel
