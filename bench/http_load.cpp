// Load on the real server beside baselines measured in the same run, one JSON line per
// scenario:
//   (the load generator runs on two cores of its own, the server and in-process baselines on the
//   rest)
//   health        GET /api/health vs a bare Beast server answering the same bytes, at 64 and
//                 at 256 connections
//   write         a one-commit write route (POST /api/setup/step with a token) vs its own SQL
//                 replayed in-process on the program's pool; record_step in-process vs that SQL
//   write_beside_orders the write route at 1 connection while 4 send orders of 500 lines of the
//                 longest notes, vs the same write alone
//   order_lock    orders of 1, 10, 100 and 500 lines at 1 connection: the time each holds the
//                 write lock, vs its write's own SQL replayed in-process on one thread
//   refused_order orders the database refuses (a CHECK, an unknown table, a full disk) at 1
//                 connection, vs a refused stock movement
//   lone_writes   an order, a payment, a stock movement and the one-row write, each at 1
//                 connection vs its own SQL replayed in-process on one thread, with the COMMIT's
//                 own time on both sides
//   busy_writes   the same four writes at 8 and at 64 connections vs their SQL replayed
//                 in-process on one thread
//   orders        POST /api/orders, three lines whose recipes take two stock items each, vs its
//                 own SQL replayed in-process on one thread; create_order in-process vs that SQL
//                 and vs the pool's one-commit rate; its latencies at 8 connections, and the
//                 pages read and context switches per order
//   checkpoints   one-row commits and create_order on one thread under the program's checkpointer,
//                 vs the same on a copy of the database under SQLite's own automatic checkpoint;
//                 and the log file after 10 s of POST /api/orders from an empty log
//   feedback_flood POST /api/orders while 16 connections from 127.0.0.2 send guests' feedback
//                 without a pause, vs the same orders alone
//   guest_pace    a table guest's largest accepted order changed for 15 s from 4 connections,
//                 then 40 tables' largest guest orders and changes for 60 s from a new address
//                 each, every text at its bound, on servers of their own: what each of 5 staff
//                 streams receives, the database's growth, the resident memory beside 32 readers
//                 of the kitchen board
//   kitchen       GET /api/kitchen/orders with 100 open orders of 5 lines at 16 connections, vs
//                 the same route answered in-process on as many threads
//   tv_kitchen    GET /api/tv/kitchen on the same orders at 64 connections from its kept reply, vs
//                 a bare Beast server writing the same bytes; and vs the same route answered
//                 in-process on as many threads
//   delivery_board GET /api/delivery/orders with 200 open deliveries and a year of delivered
//                 ones at 16 connections, the same two ways
//   payments      POST /api/payments, each on an order of its own that it pays in full, vs
//                 GET /api/health on the same server; its steps in-process (the transaction
//                 and its announcements) vs the pool's one-commit rate, and the route vs those
//                 steps
//   reservations  GET /api/reservations (the latest 200) over 2,000 bookings at 16 connections, vs
//                 the same read and reply in-process on as many threads
//   customer_search GET /api/delivery/customers/search over 5,000 cards at 16 connections, vs the
//                 same search and reply in-process on as many threads
//   stock_movement POST /api/stock/items/:id/movements ("entree" 1) on one item, vs the same
//                 transaction in-process on as many threads as the writers' pool
//   kiosk         POST /api/kiosk/sessions/:id/confirm-order, each on a session of its own
//                 holding a table of its own, vs POST /api/orders of the same lines; its steps
//                 in-process vs the pool's one-commit rate, and the route vs those steps
//   dashboard     the three dashboards in turn at 16 connections on a server of its own over a
//                 year of orders at 300 a day, vs the same routes answered in-process
//   device_tracking GET /api/health at 64 connections, each its own user agent, vs the same
//                 router without the device tracker, same process
//   loyalty_scan  POST /api/loyalty/earn on distinct phones while alert scans run back to back over
//                 100,000 orders and 1,000 stock items, vs the same load without scans
//   health_flood  GET /api/health while other connections flood the write route
//   backup        create_backup of a 500 MB database while the write route is loaded, vs a copy
//                 of the same file synced to disk under the same load
//   health_under_reads GET /api/health at 8 connections while 16 read the kitchen queue and 16
//                 a guest page, vs health alone; the queue's CPU per request vs its SQL in-process
//   readers_priority GET /api/tables/:id at 1 connection beside the readers of health_under_reads,
//                 a busy loop on each server core, vs the read alone; readers idle, then ordinary
//   guest_page    GET /api/client/table/:qr_token at 16 connections, vs the same route answered
//                 in-process on as many threads
//   health_beside_board GET /api/health at 8 connections while 8 read the delivery board over a
//                 year of history, vs health alone
//   stalled_clients GET /api/health at 64 connections while 32 head-only connections and 64 slow
//                 readers of a 60 MiB video come from two other addresses, vs health alone
//   list_growth   the order list's first page, the table board, the guest page, the delivery
//                 board, a driver's list, the operations dashboard, a table's history and the
//                 waitlist join at 100,000 orders and 20,000 past parties, vs the same at 1,000
//                 and 200, in rotated rounds
//   ws_fanout     POST /api/orders until the last of 500 WebSocket clients has its event, vs a
//                 bare Beast broadcaster POSTed the same event's bytes
//   start         the headless program from spawn to first answer, fresh and on the same data
//                 again, and its idle memory, vs a bare server process (zel_bench_bare)
//   allocator     the program as built and the allocators it was chosen from, each a process of
//                 its own: resident growth per waiting connection (8,000 from as many addresses,
//                 after an answer and in the middle of a head), resident size 10 s after they
//                 close and after two rounds of 300 bodies of 2 MB, health at 64 connections and
//                 one-row writes at 8, vs the program on glibc's allocator as it is
//
constexpr const char* kUsage =
    "zel_bench_http [--connections N] [--seconds S] [--write-threads N] [--generator-cores N] [--only NAME,NAME...]\n";

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "allocator_scenario.hpp"
#include "api/payments/create.hpp"
#include "api/reservations/list.hpp"
#include "api/routes.hpp"
#include "app/lan_server.hpp"
#include "app/runtime.hpp"
#include "app/startup.hpp"
#include "backup_scenario.hpp"
#include "bare_server.hpp"
#include "bench_server.hpp"
#include "common/ids.hpp"
#include "cores.hpp"
#include "customer_search_scenario.hpp"
#include "dashboard_scenario.hpp"
#include "db/engine.hpp"
#include "db/statement.hpp"
#include "delivery_board_data.hpp"
#include "device_tracking_scenario.hpp"
#include "feedback_flood_scenario.hpp"
#include "guest_pace_scenario.hpp"
#include "health_under_reads_scenario.hpp"
#include "http/readers.hpp"
#include "in_process_route.hpp"
#include "kept_board_scenario.hpp"
#include "kiosk/confirm.hpp"
#include "kiosk/device.hpp"
#include "kiosk/session.hpp"
#include "list_growth_scenario.hpp"
#include "load.hpp"
#include "lone_writes_scenario.hpp"
#include "loyalty_scan_scenario.hpp"
#include "order_lock_scenario.hpp"
#include "orders/create.hpp"
#include "orders_scenario.hpp"
#include "page_reads.hpp"
#include "platform/allocator.hpp"
#include "refused_orders_scenario.hpp"
#include "setup/wizard.hpp"
#include "stalled_clients_scenario.hpp"
#include "start_scenario.hpp"
#include "state/engine_env.hpp"
#include "stock/manual_movement.hpp"
#include "support/floor.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"
#include "write_beside_orders_scenario.hpp"
#include "write_data.hpp"
#include "write_lines.hpp"
#include "ws_fanout_scenario.hpp"

namespace {

using zel::bench::figures;
using zel::bench::Load;
using zel::bench::print;
using zel::bench::print_against;
using zel::bench::run_load;
using zel::bench::Samples;

// The scenarios named after --only, or every one when none is named.
class Selection {
 public:
  void add(const std::string& names) {
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) names_.insert(name);
  }
  bool wants(const std::string& scenario) const { return names_.empty() || names_.contains(scenario); }

 private:
  std::set<std::string> names_;
};

std::size_t cores() { return std::max(2u, std::thread::hardware_concurrency()); }

// By default the load generator's threads (two per measure) each get a core of their own.
constexpr std::size_t kGeneratorCores = 2;

// The generator's cores asked for on the command line, read before anything else.
std::size_t generator_cores_asked(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--generator-cores") return std::stoul(argv[i + 1]);
  }
  return kGeneratorCores;
}

// Requests that each may be sent once only, from `next_request`, for a share of the time.
std::function<Samples(std::chrono::milliseconds)> one_shot_load(std::uint16_t port, int connections,
                                                                const std::function<std::string()>& next_request) {
  return [=](std::chrono::milliseconds share) {
    return run_load({.port = port,
                     .request = {},
                     .connections = connections,
                     .duration = share,
                     .threads = 2,
                     .next_request = next_request});
  };
}

// one_shot_load in turns with a baseline request sent over and over on the same server and
// connections.
std::pair<Samples, Samples> one_shot_in_turns(std::uint16_t port, int connections, std::chrono::milliseconds duration,
                                              const std::function<std::string()>& next_request,
                                              const std::string& baseline) {
  return zel::bench::in_turns(
      one_shot_load(port, connections, next_request),
      [&](std::chrono::milliseconds share) {
        return run_load({.port = port, .request = baseline, .connections = connections, .duration = share});
      },
      duration);
}

// The cash desk's payment of a whole order with a fresh key, which records the payment and
// moves the order to paid in one transaction; in turns with the health probe. The payments
// queue for the one writer, so with N connections p99 is at least N payments' time: the target
// allows about 1 ms a payment at 64 connections.
// Then the same payments beside the route's own step in-process (the transaction, which reads
// the order and announces it), paying the orders next in line.
void payments_scenario(const zel::AppState& state, std::uint16_t port, const zel::test::HeaderList& headers,
                       const std::string& health, const zel::auth::Claims& caller, int connections,
                       std::chrono::milliseconds duration) {
  zel::bench::arrange_served_orders(state);
  std::atomic<int> next{0};
  auto payment_of = [](const std::string& n) {
    return zel::api::CreatePaymentDto{
        .order_id = "bench-" + n, .method = "especes", .amount = 25, .received_amount = {}, .idempotency_key = n};
  };
  auto payment = [&] {
    return zel::bench::http_request("POST", "/api/payments", headers, zel::bench::served_order_payment(++next));
  };
  const auto [real, probe] = one_shot_in_turns(port, connections, duration, payment, health);
  // Its p99 is a figure: the payments in flight wait in one line on the write lock, each for its own
  // synced commit.
  print_against("payments", real, "GET /api/health, same server", probe, "no errors",
                real.errors == 0 && next <= zel::bench::kServedOrders);
  zel::bench::print_write_lines(
      "payments", *state.pool, one_shot_load(port, connections, payment),
      [&] { zel::api::record_payment(state, caller, payment_of(std::to_string(++next))); }, duration);
}

// Kiosk sessions enough for every confirmation the scenario can send, each holding a table of
// its own, in one write for them all.
constexpr int kKioskSessions = 200000;

void arrange_kiosk_sessions(const zel::AppState& state) {
  zel::test::store_settings(state, R"({"kiosk": {"general": {"enabled": true}}})");
  zel::test::run_sql(state, "INSERT INTO table_zones (id, name) VALUES ('bench', 'Bench')");
  zel::test::run_sql(state,
                     "INSERT INTO kiosk_devices (id, name, token, created_at, updated_at) VALUES ('bench', "
                     "'Borne', '" +
                         zel::kiosk::kiosk_token_hash("bench-token") + "', 't0', 't0')");
  const auto rows = [](const std::string& insert) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kKioskSessions) + ") " + insert + " FROM n";
  };
  constexpr const char* kFar = "'9999-01-01T00:00:00+00:00'";
  zel::test::run_sql(state, rows("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) SELECT "
                                 "'bench-' || i, 'bench', 'B' || i, 'bench-qr-' || i, 't0'"));
  zel::test::run_sql(state, rows(std::string("INSERT INTO kiosk_sessions (id, kiosk_device_id, table_hold_id, status, "
                                             "created_at, expires_at) SELECT 'bench-' || i, 'bench', 'bench-' || i, "
                                             "'active', 't0', ") +
                                 kFar));
  zel::test::run_sql(state, rows(std::string("INSERT INTO table_holds (id, table_id, kiosk_device_id, "
                                             "kiosk_session_id, status, created_at, expires_at) SELECT 'bench-' || i, "
                                             "'bench-' || i, 'bench', 'bench-' || i, 'active', 't0', ") +
                                 kFar));
}

// A kiosk's confirmation, which converts its session and hold, opens the guests' table
// session and sends the order, in the order's one transaction; in turns with the staff's
// order of the same lines.
void kiosk_scenario(const zel::AppState& state, std::uint16_t port, const std::string& order_body,
                    const std::string& order, int connections, std::chrono::milliseconds duration) {
  arrange_kiosk_sessions(state);
  const auto items = nlohmann::json::parse(order_body)["items"];
  const auto body = nlohmann::json{{"items", items}}.dump();
  const std::vector<std::pair<std::string, std::string>> headers = {{"x-kiosk-token", "bench-token"},
                                                                    {"content-type", "application/json"}};
  std::atomic<int> next{0};
  auto confirmation = [&] {
    return zel::bench::http_request("POST", "/api/kiosk/sessions/bench-" + std::to_string(++next) + "/confirm-order",
                                    headers, body);
  };
  const auto [real, staff] = one_shot_in_turns(port, connections, duration, confirmation, order);
  const double ratio = real.per_second() / staff.per_second();
  print_against("kiosk", real, "POST /api/orders of the same lines, same server", staff, "ratio >= 0.6 and no errors",
                ratio >= 0.6 && real.errors == 0 && next <= kKioskSessions);

  // The route's own steps in-process: the device by its token, the channel, the session, the
  // confirmation with its order and announcements.
  const auto env = zel::engine_env(state);
  std::vector<zel::kiosk::KioskCartItem> cart;
  for (const auto& item : items) {
    cart.push_back({.menu_item_id = item["menu_item_id"].get<std::string>(),
                    .quantity = item["quantity"].get<std::int64_t>(),
                    .options = {},
                    .notes = {}});
  }
  zel::bench::print_write_lines(
      "kiosk", *state.pool, one_shot_load(port, connections, confirmation),
      [&] {
        const auto device = zel::kiosk::identify_kiosk(env, "bench-token");
        zel::kiosk::check_kiosk_channel(env.settings);
        const auto session = zel::kiosk::load_kiosk_session(env, "bench-" + std::to_string(++next));
        zel::kiosk::confirm_order(env, device, session, cart);
      },
      duration);
}

// 100 orders of five lines spread over the four statuses the kitchen sees.
void arrange_kitchen_orders(const zel::AppState& state) {
  zel::test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('kitchen', 'Cuisine')");
  zel::orders::CreateOrderDto request;
  request.source = "serveur";
  for (int line = 0; line < 5; ++line) {
    const auto id = zel::new_id();
    zel::test::run_sql(state, "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('" + id +
                                  "', 'kitchen', 'Plat', 9.5, 't0')");
    request.items.push_back({.menu_item_id = id, .quantity = 1, .options = {}, .notes = {}});
  }
  const auto context = zel::engine_env(state);
  const char* statuses[] = {"sent", "kitchen_accepted", "preparing", "ready"};
  for (int n = 0; n < 100; ++n) {
    const auto order = zel::orders::create_order(context, request, std::nullopt);
    zel::test::run_sql(
        state, std::string("UPDATE orders SET status = '") + statuses[n % 4] + "' WHERE id = '" + order.order.id + "'");
  }
}

// The kitchen queue beside the same route answered in-process, at the same parallelism.
void kitchen_queue_scenario(const zel::AppState& state, std::uint16_t port, const zel::test::HeaderList& headers,
                            std::chrono::milliseconds duration) {
  constexpr int kConnections = 16;
  const auto queue = zel::bench::http_request("GET", "/api/kitchen/orders", headers);
  auto load_of = [&](const std::string& wire) {
    return [&, wire](std::chrono::milliseconds share) {
      return run_load({.port = port, .request = wire, .connections = kConnections, .duration = share});
    };
  };
  const zel::bench::InProcessRoute in_process(state, "/api/kitchen/orders", headers);
  const auto [real, baseline] = zel::bench::in_turns(
      load_of(queue),
      [&](std::chrono::milliseconds share) {
        return zel::bench::run_in_process([&] { in_process.answer(); }, kConnections, share);
      },
      duration);
  print_against(
      "kitchen", real, "the same route answered in-process, one thread per connection", baseline,
      "p99 < 25000 us and ratio >= 0.5",
      real.errors == 0 && real.percentile_us(0.99) < 25000 && real.per_second() >= 0.5 * baseline.per_second());
}

// 2,000 bookings over 40 days, then the list that the reservations screen opens on.
void reservations_scenario(const zel::AppState& state, std::uint16_t port, const zel::test::HeaderList& headers,
                           std::chrono::milliseconds duration) {
  constexpr int kConnections = 16;
  zel::test::run_sql(state,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO reservations (id, client_name, client_phone, reservation_date, reservation_time, "
                     "notes, created_at, updated_at) SELECT 'bench-r' || i, 'Client ' || i, '+221 77 000 00 00', "
                     "date('2026-03-01', '+' || (i % 40) || ' days'), printf('%02d:%02d', 11 + i % 12, (i * 7) % 60), "
                     "'table pres de la fenetre', '2026-03-01T10:00:00+00:00', '2026-03-01T10:00:00+00:00' FROM n");
  const auto list = zel::bench::http_request("GET", "/api/reservations", headers);
  const auto [real, in_process] = zel::bench::in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = port, .request = list, .connections = kConnections, .duration = share});
      },
      [&](std::chrono::milliseconds share) {
        return zel::bench::run_in_process([&] { zel::api::list_reply(zel::api::read_reservation_view(state, {})); },
                                          kConnections, share);
      },
      duration);
  print_against("reservations", real, "the same read and reply in-process, one thread per connection", in_process,
                "ratio >= 0.3", real.errors == 0 && real.per_second() >= 0.3 * in_process.per_second());
}

// The delivery board over a year of history, answered from its kept reply.
void delivery_board_scenario(const zel::AppState& state, std::uint16_t port, const zel::test::HeaderList& headers,
                             std::chrono::milliseconds duration) {
  zel::bench::arrange_delivery_board(state);
  zel::bench::kept_board_scenario(
      state, port, {.scenario = "delivery_board", .target = "/api/delivery/orders", .headers = headers}, duration);
}

// Every movement lands on the same item, so all of them queue on its row; the level must end
// equal to the journal: no movement lost, none counted twice.
void stock_movement_scenario(const zel::AppState& state, std::uint16_t port, const zel::test::HeaderList& headers,
                             const std::string& user_id, int connections, int writers,
                             std::chrono::milliseconds duration) {
  const auto item = zel::new_id();
  zel::test::run_sql(
      state, "INSERT INTO stock_items (id, name, quantity, created_at) VALUES ('" + item + "', 'Farine', 0, 't0')");
  const auto wire = zel::bench::http_request("POST", "/api/stock/items/" + item + "/movements", headers,
                                             R"({"movement_type":"entree","quantity":1})");
  const auto [real, in_process] = zel::bench::in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = port, .request = wire, .connections = connections, .duration = share});
      },
      [&](std::chrono::milliseconds share) {
        return zel::bench::run_in_process(
            [&] {
              zel::stock::record_manual_movement(*state.pool, *state.clock, *state.events,
                                                 {.stock_item_id = item,
                                                  .type = zel::stock::MovementType::Entree,
                                                  .quantity = 1,
                                                  .created_by_user_id = user_id,
                                                  .created_at = zel::now_rfc3339(*state.clock)});
            },
            writers, share);
      },
      duration);
  auto connection = state.pool->acquire();
  const auto level =
      zel::db::query_scalar<double>(connection.db(), "SELECT quantity FROM stock_items WHERE id = ?", item);
  const auto journal = zel::db::query_scalar<std::int64_t>(
      connection.db(), "SELECT COUNT(*) FROM stock_movements WHERE stock_item_id = ?", item);
  // A movement in flight when one of the five turns ends may commit unanswered: at most one per
  // connection or thread and turn.
  const auto answered = static_cast<std::int64_t>(real.latencies_us.size() + in_process.latencies_us.size()) -
                        static_cast<std::int64_t>(real.errors);
  const bool consistent =
      level == static_cast<double>(journal) && answered <= journal && journal <= answered + (connections + writers) * 5;
  print_against("stock_movement", real, "same transaction in-process, one thread per writer", in_process,
                "ratio >= 0.5 and the level equal to the movements",
                real.errors == 0 && consistent && real.per_second() >= 0.5 * in_process.per_second());
  print({{"scenario", "stock_movement_level"},
         {"level", level},
         {"journal_rows", journal},
         {"answered", answered},
         {"met", consistent}});
}

}  // namespace

int main(int argc, char** argv) {
  int connections = 64;
  int seconds = 5;
  // The program's own allocator settings, for the server and for the in-process baselines.
  zel::platform::tune_allocator();
  zel::db::configure_engine();
  zel::bench::count_page_reads();
  // Before any thread starts, so that every later one but the generator's stays on the server's side.
  zel::bench::split_cores(generator_cores_asked(argc, argv));
  auto threads = zel::bench::server_threads();
  Selection only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::printf("%s", kUsage);
      return 0;
    }
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--connections") connections = std::stoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::stoi(argv[i + 1]);
    if (option == "--write-threads") threads.write = std::stoul(argv[i + 1]);
    if (option == "--only") only.add(argv[i + 1]);
  }
  const std::chrono::milliseconds duration(seconds * 1000);

  // The real server, built as the program builds it.
  zel::test::TempDir dir;
  const auto state = zel::build_app_state(dir.path());
  zel::Runtime runtime(threads);
  zel::LanServer server(runtime, state);
  server.listen("127.0.0.1", 0);
  print({{"machine",
          {{"cores", cores()},
           {"server_cores", zel::bench::server_cores()},
           {"generator_cores", zel::bench::generator_cores()},
           {"io_threads", threads.io},
           {"write_threads", threads.write}}},
         {"connections", connections},
         {"seconds", seconds}});

  const auto health = zel::bench::http_request("GET", "/api/health");
  const auto admin_id = zel::test::add_staff(state, {.name = "admin", .role = "admin"});
  auto headers = zel::test::bearer(zel::test::token_for(state, admin_id));
  headers.emplace_back("content-type", "application/json");
  const std::string step = R"({"step":2})";
  const auto write = zel::bench::http_request("POST", "/api/setup/step", headers, step);
  const auto order_body = zel::bench::arrange_order(state);
  const auto order = zel::bench::http_request("POST", "/api/orders", headers, order_body);

  if (only.wants("health")) {
    const zel::bench::BareServer baseline(threads.io);
    struct Count {
      int connections;
      const char* target;
      double p99_limit_us;
    };
    const Count counts[] = {{64, "ratio >= 0.8 and p99 < 5000 us", 5000},
                            {256, "ratio >= 0.8", std::numeric_limits<double>::infinity()}};
    for (const auto& count : counts) {
      auto health_on = [&](std::uint16_t port) {
        return [&, port](std::chrono::milliseconds share) {
          return run_load({.port = port, .request = health, .connections = count.connections, .duration = share});
        };
      };
      const auto [real, bare] = zel::bench::in_turns(health_on(server.port()), health_on(baseline.port()), duration);
      const auto baseline_name =
          "bare Beast server, same bytes and " + std::to_string(count.connections) + " connections";
      print_against("health", real, baseline_name.c_str(), bare, count.target,
                    real.per_second() >= 0.8 * bare.per_second() && real.percentile_us(0.99) < count.p99_limit_us);
    }
  }
  if (only.wants("write")) {
    zel::bench::SqlReplay replay(*state.pool,
                                 zel::bench::one_request(server.port(), "POST", "/api/setup/step", step, headers));
    auto measured = zel::bench::against_replay(
        "write",
        [&](std::chrono::milliseconds share) {
          return run_load({.port = server.port(), .request = write, .connections = connections, .duration = share});
        },
        zel::bench::replay_turns(replay, state), replay, state, duration);
    measured.line["note"] =
        "a figure, no target: each write syncs its own commit, and its request goes to the writer thread and its "
        "reply back, which the replay on one thread never waits for";
    zel::bench::print(measured.line);
    const auto [engine, sql] = zel::bench::in_turns(
        [&](std::chrono::milliseconds share) {
          return zel::bench::run_in_process(
              [&] { zel::setup::record_step(*state.pool, *state.clock, *state.events, 2); }, 1, share);
        },
        zel::bench::replay_turns(replay, state), duration);
    zel::bench::print_beside("write_engine", engine, zel::bench::replay_baseline(replay), sql,
                             "record_step in-process on one thread, without the caller's check, beside the "
                             "route's SQL");
  }
  if (only.wants("write_beside_orders")) zel::bench::write_beside_orders_scenario(duration);
  if (only.wants("order_lock")) zel::bench::order_lock_scenario(duration);
  if (only.wants("refused_order")) zel::bench::refused_orders_scenario(duration);
  if (only.wants("lone_writes")) zel::bench::lone_writes_scenario(duration);
  if (only.wants("busy_writes")) zel::bench::busy_writes_scenario(duration);
  if (only.wants("orders"))
    zel::bench::orders_scenario(state,
                                {.port = server.port(),
                                 .body = order_body,
                                 .request = order,
                                 .headers = headers,
                                 .user_id = admin_id,
                                 .connections = connections},
                                duration);
  if (only.wants("checkpoints")) {
    zel::bench::print_checkpoint_lines(state, order_body, admin_id, duration);
    zel::bench::print_wal_line(state, {.port = server.port(), .request = order, .connections = connections});
  }
  if (only.wants("feedback_flood"))
    zel::bench::feedback_flood_scenario(state, server.port(), order, connections, duration);
  if (only.wants("guest_pace")) zel::bench::guest_pace_scenario();
  if (only.wants("kitchen") || only.wants("tv_kitchen")) arrange_kitchen_orders(state);
  if (only.wants("kitchen")) kitchen_queue_scenario(state, server.port(), headers, duration);
  if (only.wants("tv_kitchen"))
    zel::bench::kept_board_scenario(
        state, server.port(), {.scenario = "tv_kitchen", .target = "/api/tv/kitchen", .headers = {}, .connections = 64},
        duration);
  if (only.wants("delivery_board")) delivery_board_scenario(state, server.port(), headers, duration);
  if (only.wants("payments"))
    payments_scenario(state, server.port(), headers, health,
                      {.sub = admin_id, .role = "admin", .name = "admin", .exp = 0}, connections, duration);
  if (only.wants("reservations")) reservations_scenario(state, server.port(), headers, duration);
  if (only.wants("customer_search")) zel::bench::customer_search_scenario(state, server.port(), headers, duration);
  if (only.wants("stock_movement"))
    stock_movement_scenario(state, server.port(), headers, admin_id, connections, static_cast<int>(threads.write),
                            duration);
  if (only.wants("kiosk")) kiosk_scenario(state, server.port(), order_body, order, connections, duration);
  if (only.wants("dashboard")) zel::bench::dashboard_scenario(duration);
  if (only.wants("device_tracking"))
    zel::bench::device_tracking_scenario(state, runtime, server.port(), connections, duration, print_against);
  if (only.wants("loyalty_scan"))
    zel::bench::loyalty_scan_scenario(state, server.port(), headers, connections, duration);
  if (only.wants("backup")) zel::bench::backup_scenario(state, server.port(), write, connections);
  if (only.wants("health_under_reads")) zel::bench::health_under_reads_scenario(duration);
  if (only.wants("readers_priority")) zel::bench::readers_priority_scenario(duration);
  if (only.wants("guest_page")) zel::bench::guest_page_scenario(duration);
  if (only.wants("health_beside_board")) zel::bench::health_beside_board_scenario(duration);
  if (only.wants("stalled_clients")) zel::bench::stalled_clients_scenario(duration);
  if (only.wants("list_growth")) zel::bench::list_growth_scenario(duration);
  if (only.wants("ws_fanout")) zel::bench::ws_fanout_scenario();
  if (only.wants("health_flood")) {
    auto flood = std::async(std::launch::async, [&] {
      return run_load({.port = server.port(), .request = write, .connections = connections, .duration = duration});
    });
    const auto probe =
        run_load({.port = server.port(), .request = health, .connections = 8, .duration = duration, .threads = 1});
    const auto writes = flood.get();
    print({{"scenario", "health_flood"},
           {"server", figures(probe)},
           {"flood", figures(writes)},
           {"target", "health p99 < 10000 us"},
           {"met", probe.percentile_us(0.99) < 10000}});
  }
  if (only.wants("start")) zel::bench::start_scenario();
  if (only.wants("allocator")) zel::bench::allocator_scenario(seconds);
  server.close();
  runtime.stop();
}
