// The program killed with SIGKILL while it writes: what it acknowledged is on disk.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "support/child_process.hpp"
#include "support/floor.hpp"
#include "support/held_port.hpp"
#include "support/http_client.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"
#include "support/together.hpp"

namespace zel {
namespace {

// The write mix sent to the program between kills: each write finds the rows of its tag, which
// a round arranges before the program starts, and leaves rows that the check finds by that tag.
constexpr int kRounds = 3;
constexpr int kPairs = 16;  // of connections: 32 at once
constexpr int kStepsPerPair = 40;
constexpr int kKillAfter = 150;  // acknowledged writes of the round
constexpr double kTotal = 12.5;  // of every order arranged for a payment
// Beyond it the round gives up waiting for its acknowledgements: only a server that hangs gets there.
constexpr std::chrono::seconds kLongestRound{120};

struct Request {
  const char* method;
  std::string target;
  nlohmann::json body;
};

nlohmann::json order_of(const std::string& dish, const std::string& tag) {
  return {{"source", "serveur"}, {"notes_client", tag}, {"items", {{{"menu_item_id", dish}, {"quantity", 1}}}}};
}

nlohmann::json payment_of(const std::string& order_id, const std::string& tag) {
  return {{"order_id", order_id}, {"method", "especes"}, {"amount", kTotal}, {"idempotency_key", tag}};
}

Request order(const std::string& tag) { return {"POST", "/api/orders", order_of("d", tag)}; }

Request keyed_order(const std::string& tag) {
  auto body = order_of("d", tag);
  body["idempotency_key"] = tag;
  return {"POST", "/api/orders", body};
}

Request payment(const std::string& tag) { return {"POST", "/api/payments", payment_of(tag, tag)}; }

Request seats(const std::string& tag) { return {"PATCH", "/api/tables/" + tag, {{"seats", 7}}}; }

Request unserved_payment(const std::string& tag) { return {"POST", "/api/payments", payment_of("unserved", tag)}; }

Request unknown_dish_order(const std::string& tag) { return {"POST", "/api/orders", order_of("unknown", tag)}; }

struct WriteKind {
  const char* name;
  bool refused;  // the server must refuse it
  bool raced;    // both connections of a pair send it at once, under one tag
  Request (*request)(const std::string& tag);
  // The ids of the rows it left under its tag, the tag bound: the reply's id once acknowledged.
  const char* stored;
};

constexpr const char* kOrderWithItsLine =
    "SELECT o.id FROM orders o WHERE o.notes_client = ? "
    "AND (SELECT COUNT(*) FROM order_items i WHERE i.order_id = o.id) = 1";

const WriteKind kMix[] = {
    {"order", false, false, order, kOrderWithItsLine},
    {"order under a key", false, true, keyed_order, kOrderWithItsLine},
    {"payment of a served order", false, true, payment,
     "SELECT p.id FROM payments p JOIN orders o ON o.id = p.order_id WHERE p.order_id = ? AND o.status = 'paid'"},
    {"seats of a table", false, true, seats, "SELECT id FROM restaurant_tables WHERE id = ? AND seats = 7"},
    {"payment of an order not served", true, true, unserved_payment,
     "SELECT id FROM payments WHERE idempotency_key = ?"},
    {"order of an unknown dish", true, false, unknown_dish_order, "SELECT id FROM orders WHERE notes_client = ?"},
};
constexpr std::size_t kKinds = std::size(kMix);

std::string tag_of(int round, int pair, int step) { return fmt::format("r{}-p{}-s{}", round, pair, step); }

// A request sent and what came back; status 0 when no reply came.
struct Sent {
  std::size_t kind;
  std::string tag;
  unsigned status = 0;
  std::string body;
};

void arrange_menu(const AppState& state) {
  test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats')");
  test::run_sql(state,
                "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('d', 'c', 'Plat', 12.5, "
                "'t0')");
  test::run_sql(state,
                "INSERT INTO orders (id, order_number, source, status, total, created_at, updated_at) VALUES "
                "('unserved', 'CMD-U', 'serveur', 'sent', ?, 't0', 't0')",
                kTotal);
  test::run_sql(state, "INSERT INTO table_zones (id, name) VALUES ('z', 'Salle')");
}

// A served order and a table of 4 seats under each tag of the round.
void arrange_round(const AppState& state, int round) {
  auto tags = nlohmann::json::array();
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int step = 0; step < kStepsPerPair; ++step) tags.push_back(tag_of(round, pair, step));
  }
  test::run_sql(state,
                "INSERT INTO orders (id, order_number, source, status, subtotal, total, created_at, updated_at) "
                "SELECT value, value, 'serveur', 'served', ?, ?, 't0', 't0' FROM json_each(?)",
                kTotal, kTotal, tags.dump());
  test::run_sql(state,
                "INSERT INTO restaurant_tables (id, zone_id, number, seats, qr_token, created_at) "
                "SELECT value, 'z', value, 4, value, 't0' FROM json_each(?)",
                tags.dump());
}

// The acknowledged writes of a round, and the connections done sending.
class Progress {
 public:
  void acknowledged() {
    std::lock_guard lock(mutex_);
    ++acknowledged_;
    changed_.notify_all();
  }
  void stopped() {
    std::lock_guard lock(mutex_);
    ++stopped_;
    changed_.notify_all();
  }
  // The acknowledged writes once there are `writes`, or once every connection has stopped.
  int wait_for(int writes, int connections) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kLongestRound, [&] { return acknowledged_ >= writes || stopped_ == connections; });
    return acknowledged_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int acknowledged_ = 0;
  int stopped_ = 0;
};

// One of the round's connections: the `twin` of its `pair`.
struct Sender {
  std::uint16_t port;
  const test::HeaderList& staff;
  int round;
  int pair;
  int twin;
};

// One connection's steps, each begun together with the other connection of its pair, until the
// last step or the kill.
std::vector<Sent> send_steps(const Sender& from, std::barrier<>& pair, Progress& progress) {
  std::vector<Sent> sent;
  try {
    test::HttpClient client(from.port);
    for (int step = 0; step < kStepsPerPair; ++step) {
      const auto kind = static_cast<std::size_t>(from.pair + step) % kKinds;
      auto tag = tag_of(from.round, from.pair, step);
      if (!kMix[kind].raced) tag += fmt::format("-{}", from.twin);
      const auto request = kMix[kind].request(tag);
      sent.push_back({.kind = kind, .tag = tag, .status = 0, .body = {}});
      pair.arrive_and_wait();
      const auto reply = client.send_json(request.method, request.target, request.body, from.staff);
      sent.back().status = reply.status;
      sent.back().body = reply.body;
      if (reply.status == 200) progress.acknowledged();
    }
  } catch (const std::exception&) {
    // the connection broke with the kill
  }
  pair.arrive_and_drop();
  progress.stopped();
  return sent;
}

// The round's writes sent on every connection at once to the program, killed after kKillAfter
// acknowledgements; the acknowledged count.
int write_until_killed(const std::filesystem::path& data_dir, const test::HeaderList& staff, int round,
                       std::vector<Sent>& sent) {
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(data_dir, port)});
  if (!test::wait_until_answering(port)) return 0;
  constexpr int kConnections = 2 * kPairs;
  std::deque<std::barrier<>> pairs;
  for (int pair = 0; pair < kPairs; ++pair) pairs.emplace_back(2);
  std::vector<std::vector<Sent>> by_connection(kConnections);
  Progress progress;
  auto senders = std::async(std::launch::async, [&] {
    test::start_together(kConnections, [&](std::size_t i) {
      const auto pair = static_cast<int>(i) / 2;
      by_connection[i] = send_steps({port, staff, round, pair, static_cast<int>(i) % 2},
                                    pairs[static_cast<std::size_t>(pair)], progress);
    });
  });
  const auto acknowledged = progress.wait_for(kKillAfter, kConnections);
  program.kill_now();
  senders.get();
  for (auto& one : by_connection) sent.insert(sent.end(), one.begin(), one.end());
  return acknowledged;
}

// Every write sent so far against what the database holds under its tag: an acknowledged one is
// stored once, under the id its replies gave; a refused one left nothing; one without an answer
// (no reply, or 503) left at most one.
void check_stored(const AppState& state, const std::vector<Sent>& sent) {
  std::map<std::string, std::vector<const Sent*>> by_tag;
  for (const auto& one : sent) by_tag[one.tag].push_back(&one);
  for (const auto& [tag, replies] : by_tag) {
    const auto& kind = kMix[replies.front()->kind];
    SCOPED_TRACE(fmt::format("{} {}", kind.name, tag));
    std::vector<std::string> acknowledged;
    bool unknown = false;
    for (const auto* reply : replies) {
      const unsigned answer = kind.refused ? 400 : 200;
      EXPECT_TRUE(reply->status == answer || reply->status == 503 || reply->status == 0)
          << reply->status << " " << reply->body;
      if (reply->status == 200) acknowledged.push_back(nlohmann::json::parse(reply->body).at("id"));
      // No reply, or a 503: the write may have been made or not.
      unknown = unknown || reply->status == 503 || reply->status == 0;
    }
    const auto stored = test::sql_column(state, kind.stored, tag);
    for (const auto& id : acknowledged) EXPECT_EQ(stored, std::vector<std::string>{id});
    if (acknowledged.empty() && !unknown) {
      EXPECT_TRUE(stored.empty()) << stored.front();
    }
    EXPECT_LE(stored.size(), 1u);
  }
}

TEST(KilledProcess, ConcurrentWritesAcknowledgedBeforeEachKillAreStoredOnceAndRefusedOnesNever) {
  const test::TempDir dir;
  test::HeaderList staff;
  {
    const auto state = build_app_state(dir.path());
    staff = test::new_staff_session(state, "admin");
    arrange_menu(state);
  }
  std::vector<Sent> sent;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    {
      const auto state = build_app_state(dir.path());
      arrange_round(state, round);
    }
    const auto acknowledged = write_until_killed(dir.path(), staff, round, sent);
    ASSERT_GE(acknowledged, kKillAfter) << test::log_text(dir.path());
    // Opened again as the next start opens it, after the kill: the log left behind is recovered.
    const auto state = build_app_state(dir.path());
    check_stored(state, sent);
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
