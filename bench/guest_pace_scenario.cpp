/*
 * Checks how much a guest sending the largest texts allowed can make the server send, store and
 * hold in memory. Two runs, each on a server of its own, set up a floor through Floor, then attach
 * staff streams and a memory sampler, then send orders and edits. Replies are tallied by status,
 * where 429 is an expected outcome and anything but 200 or 429 fails the run. At the end the load
 * stops first, then the streams are told to finish, and the sampler stops last so that its peak
 * covers all of it.
 */
#include "guest_pace_scenario.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/orders/guest_pace.hpp"
#include "bench_server.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "events/event.hpp"
#include "load.hpp"
#include "support/resident.hpp"
#include "support/ws_client.hpp"
#include "tables/guest_budget.hpp"

namespace zel::bench {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr int kStaffStreams = 5;
constexpr int kEditConnections = 4;
constexpr auto kEditTime = seconds(15);
constexpr int kOpenTables = 40;
constexpr auto kTablesTime = seconds(60);
constexpr int kBoardReaders = 32;
// The limits are repeated in words in the "target" texts printed below; change both together.
constexpr double kMaxEditStreamMb = 2;
constexpr double kMaxTablesStreamMb = 10;
constexpr double kMaxGrowthMb = 5;
constexpr double kMaxResidentMb = 200;
// The readers stop at the first message containing this text, so no other event may carry it.
constexpr const char* kEnd = "bench.guest_pace.end";

// `count` code points of four bytes each: the largest text a bound lets through.
std::string widest(std::size_t count, const std::string& prefix = "") {
  std::string text = prefix;
  for (std::size_t i = prefix.size(); i < count; ++i) text += "\xF0\x9D\x84\x9E";
  return text;
}

// Millions of bytes, rounded to two decimals: 2,345,678 gives 2.35. The targets are compared with
// this rounded value.
double megabytes(std::uintmax_t bytes) { return std::round(static_cast<double>(bytes) / 1e4) / 100; }

// For set-up steps that must succeed: any status but 200 throws, with the start of the reply, so a
// run never measures a half-built floor.
json post(test::HttpClient& client, const std::string& target, const json& body, const test::HeaderList& headers) {
  const auto reply = client.send_json("POST", target, body.dump(), headers);
  if (reply.status != 200) throw std::runtime_error(target + ": " + reply.body.substr(0, 200));
  return reply.json();
}

// A dish with the most options and a zone, every text at its bound; then open tables in it.
class Floor {
 public:
  explicit Floor(const BenchServer& server) : server_(server) {
    const auto& admin = server.admin();
    const auto category = post(client_, "/api/menu/categories", {{"name", widest(kMaxShortText)}}, admin)["id"];
    dish_ = post(client_, "/api/menu/items",
                 {{"category_id", category},
                  {"name", widest(kMaxShortText)},
                  {"description", widest(kMaxDescriptionText)},
                  {"price", 1000}},
                 admin)["id"];
    // The number in front keeps the option names distinct at full width; they are kept because an
    // order line has to name them again.
    for (std::size_t i = 0; i < bounds::kMaxLineOptions; ++i) {
      options_.push_back(widest(kMaxOptionText, std::to_string(i) + "-"));
      post(client_, "/api/menu/items/" + dish_ + "/options", {{"name", options_.back()}, {"option_type", "supplement"}},
           admin);
    }
    zone_ = post(client_, "/api/zones", {{"name", widest(kMaxShortText)}}, admin)["id"];
  }

  // A new table with its service open and a guest session: the guest's headers.
  test::HeaderList open_table(int n) {
    const std::string table =
        post(client_, "/api/tables", {{"zone_id", zone_}, {"number", widest(kMaxShortText, std::to_string(n) + "-")}},
             server_.admin())["id"];
    const auto token = new_id();
    auto connection = server_.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, 'active', "
             "'code_required', 'x')",
             new_id(), table);
    db::exec(connection.db(),
             "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES (?, ?, ?, "
             "'active', 'x', '2999-01-01T00:00:00+00:00')",
             new_id(), table, token);
    return {{"x-guest-token", token}};
  }

  // An order of `lines` of the widest lines, each with every option and the longest note.
  json order(std::size_t lines, const std::string& key) const {
    json items = json::array();
    for (std::size_t i = 0; i < lines; ++i) items.push_back(widest_line());
    return {{"source", "client_qr"},
            {"notes_client", widest(kMaxOrderNoteText)},
            {"idempotency_key", widest(kMaxKeyText, key + "-")},
            {"items", items}};
  }

  // As many widest lines as a table's burst holds, or one.
  std::size_t largest_lines() const {
    const auto line_bytes = static_cast<std::int64_t>(widest_line().dump().size());
    return std::clamp<std::size_t>(static_cast<std::size_t>(tables::kGuestBudget.burst_bytes / line_bytes), 1,
                                   api::kMaxGuestWaitingLines);
  }

 private:
  json widest_line() const {
    json line = {{"menu_item_id", dish_}, {"quantity", 1}, {"notes", widest(kMaxOrderNoteText)}};
    for (const auto& option : options_) line["options"].push_back({{"name", option}, {"price_delta", 0}});
    return line;
  }

  const BenchServer& server_;
  // Initialized from server_, so it has to stay declared after it.
  test::HttpClient client_{server_.port()};
  std::string dish_;
  std::vector<std::string> options_;
  std::string zone_;
};

// The largest order a guest gets accepted at a fresh table: tried from the burst's size down,
// since a refusal costs nothing. Its id and first line's id, none when even one line is refused.
struct Draft {
  std::string id;
  std::string line;
  std::size_t lines = 0;
  std::size_t reply_bytes = 0;
};

std::optional<Draft> largest_accepted(const Floor& floor, test::HttpClient& client, const test::HeaderList& guest,
                                      const std::string& key) {
  // One line fewer after each refusal, so the first order accepted is the largest. Any status but
  // 200 counts as a refusal here.
  for (auto lines = floor.largest_lines(); lines > 0; --lines) {
    const auto reply = client.send_json("POST", "/api/orders", floor.order(lines, key).dump(), guest);
    if (reply.status == 200) {
      const auto order = reply.json();
      return Draft{order["id"], order["items"][0]["id"], lines, reply.body.size()};
    }
  }
  return std::nullopt;
}

// Staff screens reading the real-time stream as fast as it comes, each counting its bytes.
class StaffStreams {
 public:
  // Build this after the floor is set up, so that the events of the set-up are not counted. Each
  // stream is created on the calling thread and then handed to its reader, which owns it from
  // there on.
  explicit StaffStreams(const BenchServer& server) : server_(server) {
    for (int i = 0; i < kStaffStreams; ++i) {
      auto stream = std::make_unique<test::WsClient>(server.port(), "/ws?token=" + server.admin_token());
      readers_.push_back(std::async(std::launch::async, [stream = std::move(stream)] {
        std::size_t bytes = 0;
        for (;;) {
          // The wait is longer than either run, so a quiet stream is not taken for a finished one.
          // A message of any kind but text also ends the count, at what was read so far.
          const auto message = stream->next(std::chrono::minutes(2));
          if (message.kind != test::WsClient::Message::Kind::Text) return bytes;
          if (message.text.find(kEnd) != std::string::npos) return bytes;
          bytes += message.text.size();
        }
      }));
    }
  }

  // The largest count of the streams, once each has read everything published before.
  std::size_t largest() {
    events::announce_without_write(*server_.state().events, events::Event::make(kEnd, nullptr));
    std::size_t most = 0;
    for (auto& reader : readers_) most = std::max(most, reader.get());
    return most;
  }

 private:
  const BenchServer& server_;
  std::vector<std::future<std::size_t>> readers_;
};

// The process's peak resident size while it lives.
class ResidentPeak {
 public:
  ResidentPeak()
      : sampler_(std::async(std::launch::async, [this] {
          std::size_t peak = 0;
          while (sampling_) {
            // Sampled every 20 ms, so a shorter spike can go unseen.
            peak = std::max(peak, test::resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          return peak;
        })) {}
  // Call it once: it ends the sampling loop, then waits for the thread to hand over its peak.
  std::size_t stop() {
    sampling_ = false;
    return sampler_.get();
  }

 private:
  // Declared before sampler_ because members are initialized in this order: the thread reads the
  // flag as soon as it starts.
  std::atomic<bool> sampling_{true};
  std::future<std::size_t> sampler_;
};

std::size_t reply_bytes(std::uint16_t port, const std::string& target) {
  auto client = test::HttpClient(port);
  return client.get(target).body.size();
}

std::uintmax_t checkpointed_database_bytes(const BenchServer& server) {
  // Recent writes may sit in SQLite's write-ahead log, which the size of the main file does not
  // show; the checkpoint moves them into that file so that two readings can be compared.
  db::write(*server.state().pool, [](db::Database& db) { return db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
  return std::filesystem::file_size(server.state().data_dir / "zel-davud.db");
}

// Atomic because the connections of the edit run count into it at once.
struct Tally {
  std::atomic<int> accepted = 0;
  std::atomic<int> refused = 0;  // 429, the table's budget or its waiting lines
  std::atomic<int> other = 0;

  // The conditional yields the chosen counter itself, not a copy, so the increment lands on it.
  void count(unsigned status) { ++(status == 200 ? accepted : status == 429 ? refused : other); }
  json figures() const {
    return {{"accepted", accepted.load()}, {"refused_429", refused.load()}, {"other", other.load()}};
  }
};

json budget_figures() {
  return {{"burst_kb", tables::kGuestBudget.burst_bytes / 1024},
          {"kb_per_minute", tables::kGuestBudget.bytes_per_minute / 1024}};
}

// One table's guest changes the quantity of its largest accepted draft order from 4 connections.
void guest_edits() {
  BenchServer server;
  Floor floor(server);
  const auto guest = floor.open_table(0);
  StaffStreams streams(server);
  ResidentPeak resident;
  test::HttpClient first(server.port(), "127.0.0.3");
  const auto draft = largest_accepted(floor, first, guest, "edits");
  if (!draft) throw std::runtime_error("guest_pace: no order accepted");
  Tally edits;
  const auto end = std::chrono::steady_clock::now() + kEditTime;
  std::vector<std::thread> connections;
  for (int c = 0; c < kEditConnections; ++c) {
    // `c` is copied since the loop goes on changing it; the rest is shared by reference and
    // outlives the threads, which are joined below.
    connections.emplace_back([&, c] {
      test::HttpClient client(server.port(), "127.0.0." + std::to_string(10 + c));
      const auto target = "/api/orders/" + draft->id + "/items/" + draft->line;
      for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        // Quantities cycle through 1 to 9, so each request differs from the connection's previous
        // one. Connection 0 starts at 1, connection 3 at 4.
        edits.count(client.send_json("PATCH", target, json{{"quantity", 1 + (n + c) % 9}}.dump(), guest).status);
      }
    });
  }
  // All edits must be answered before largest() publishes the end event, or the streams could stop
  // too early.
  for (auto& connection : connections) connection.join();
  const auto stream = streams.largest();
  const auto peak = resident.stop();
  const bool met = megabytes(stream) <= kMaxEditStreamMb && megabytes(peak) < kMaxResidentMb && edits.other == 0;
  print({{"scenario", "guest_pace.edits"},
         {"budget", budget_figures()},
         {"order", {{"lines", draft->lines}, {"reply_kb", draft->reply_bytes / 1024}}},
         {"edits", edits.figures()},
         {"connections", kEditConnections},
         {"seconds", kEditTime.count()},
         {"staff_streams", kStaffStreams},
         {"largest_staff_stream_mb", megabytes(stream)},
         {"resident_mb", megabytes(peak)},
         {"baseline", "none: sizes against their targets"},
         {"target", "each staff stream <= 2 MB, resident < 200 MB"},
         {"met", met}});
}

// The loopback address of the n-th request: a new one each time.
std::string address_of(int n) { return fmt::format("127.{}.{}.{}", 1 + n / 62'500 % 250, n / 250 % 250, 1 + n % 250); }

// A guest with the QR codes of 40 open tables sends, from a new address each time, the largest
// order each table accepts and then changes to it, while 32 readers poll the kitchen board.
void guest_tables() {
  BenchServer server;
  Floor floor(server);
  std::vector<test::HeaderList> guests;
  for (int t = 0; t < kOpenTables; ++t) guests.push_back(floor.open_table(t));
  // Read once the tables are open, so the growth covers only what the guests' requests add.
  const auto before = checkpointed_database_bytes(server);
  StaffStreams streams(server);
  ResidentPeak resident;
  // The board is polled in the background for the same length of time as the guests' loop below,
  // so both loads overlap.
  auto readers = std::async(std::launch::async, [&] {
    return run_load({.port = server.port(),
                     .request = http_request("GET", "/api/tv/kitchen"),
                     .connections = kBoardReaders,
                     .duration = kTablesTime,
                     .source = "127.0.0.4"});
  });

  std::vector<std::optional<Draft>> drafts(kOpenTables);
  Tally orders;
  Tally edits;
  const auto end = std::chrono::steady_clock::now() + kTablesTime;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    // The tables take turns, so each is visited once in 40 requests.
    const auto t = static_cast<std::size_t>(n % kOpenTables);
    test::HttpClient client(server.port(), address_of(n));
    auto& draft = drafts[t];
    if (!draft) {
      // Unlike largest_accepted, this does not step down after a refusal: the table gets the same
      // size again at its next visit, under a new key.
      const auto lines = floor.largest_lines();
      const auto reply =
          client.send_json("POST", "/api/orders", floor.order(lines, std::to_string(n)).dump(), guests[t]);
      orders.count(reply.status);
      if (reply.status == 200)
        draft = Draft{reply.json()["id"], reply.json()["items"][0]["id"], lines, reply.body.size()};
    } else {
      const auto target = "/api/orders/" + draft->id + "/items/" + draft->line;
      // The same table comes back 40 requests later, and 40 is not a multiple of 9, so its
      // quantity changes each time: request 40 sends 5, request 80 sends 9.
      edits.count(client.send_json("PATCH", target, json{{"quantity", 1 + n % 9}}.dump(), guests[t]).status);
    }
  }
  const auto stream = streams.largest();
  const auto board = readers.get();
  // Stopped only after the board readers have finished, so the peak includes their load.
  const auto peak = resident.stop();
  const auto growth = checkpointed_database_bytes(server) - before;
  const bool met = megabytes(growth) <= kMaxGrowthMb && megabytes(stream) <= kMaxTablesStreamMb &&
                   megabytes(peak) < kMaxResidentMb && board.errors == 0 && orders.other == 0 && edits.other == 0;
  print({{"scenario", "guest_pace.tables"},
         {"budget", budget_figures()},
         {"tables", kOpenTables},
         {"seconds", kTablesTime.count()},
         {"order_body_mb", megabytes(floor.order(floor.largest_lines(), "0").dump().size())},
         {"orders", orders.figures()},
         {"edits", edits.figures()},
         {"database_growth_mb", megabytes(growth)},
         {"public_reply_mb",
          {{"menu", megabytes(reply_bytes(server.port(), "/api/menu"))},
           {"tv_kitchen", megabytes(reply_bytes(server.port(), "/api/tv/kitchen"))},
           {"tv_hall", megabytes(reply_bytes(server.port(), "/api/tv/hall"))}}},
         {"staff_streams", kStaffStreams},
         {"largest_staff_stream_mb", megabytes(stream)},
         {"board_readers", {{"connections", kBoardReaders}, {"figures", figures(board)}}},
         {"resident_mb", megabytes(peak)},
         {"baseline", "none: sizes against their targets"},
         {"target",
          "database growth <= 5 MB after a checkpoint, each staff stream <= 10 MB, resident < 200 MB "
          "with 32 board readers"},
         {"met", met}});
}

}  // namespace

// The runs follow one another, and the first server is gone before the second starts, so neither
// its data nor its memory sampling overlaps with the next.
void guest_pace_scenario() {
  guest_edits();
  guest_tables();
}

}  // namespace zel::bench
