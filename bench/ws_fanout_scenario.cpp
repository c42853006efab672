/*
 * Measures how long a published order event takes to reach the last of a crowd of WebSocket
 * clients, once through the real server and once through a bare broadcaster. The scenario's thread
 * publishes by a blocking POST while the listeners' own threads read the sockets. Those threads
 * stamp and count arrivals under one mutex, and the scenario's thread waits on a condition
 * variable for the full count. Both crowds must be connected before the first round, and the first
 * order's event supplies the bytes the bare side sends in the later rounds.
 */
#include "ws_fanout_scenario.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "bare_broadcaster.hpp"
#include "bench_server.hpp"
#include "cores.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kClients = 500;
constexpr int kFanoutRounds = 100;
// Counted from the return of the publishing POST, so the POST's own time does not use it up.
constexpr auto kRoundWait = std::chrono::seconds(5);
// Searched for as raw bytes, without parsing: a serializer that put a space after the colon would
// make every round count as missed.
constexpr std::string_view kOrderEvent = R"("event":"order.created")";

// Gives up silently after 3000 sleeps of 10 ms, about 30 s, so the caller goes on even if `ready`
// never held.
void wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// WebSocket clients that read on threads of their own, each stamping the time the order's event
// arrived, so that a round is judged by the last stamp rather than by one reader visiting the
// sockets in turn. Other events are read and passed over.
class Listeners {
 public:
  // Connects and shakes hands synchronously, before any loop runs, and leaves one read pending per
  // client. Clients are dealt out in turn: with 4 threads, client 6 goes to loop 2 and each loop
  // reads 125 sockets.
  Listeners(std::uint16_t port, const std::string& target, std::size_t threads) : loops_(threads) {
    clients_.reserve(kClients);
    for (std::size_t i = 0; i < kClients; ++i) {
      auto& loop = loops_[i % threads];
      auto& client = clients_.emplace_back(std::make_unique<Client>(loop.io));
      beast::get_lowest_layer(client->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      client->ws.handshake("127.0.0.1", target);
      read(*client);
    }
    // Threads start only once `clients_` is complete, because the read handlers look at its first
    // element without a lock.
    for (auto& loop : loops_) {
      loop.thread = std::thread([&io = loop.io] {
        run_on_generator_cores();
        io.run();
      });
    }
  }

  // The threads are joined before any member goes away, since the handlers use `this` and their
  // client by reference, and destroying a joinable std::thread would end the process.
  ~Listeners() {
    for (auto& loop : loops_) {
      loop.work.reset();
      loop.io.stop();
      loop.thread.join();
    }
  }

  // The time from just before `publish` to the last client's stamp; none when a client had no
  // message within the wait.
  std::optional<double> round_us(const std::function<void()>& publish) {
    // The count and the stamp are reset together under the lock, which is then released for
    // `publish`: events can arrive before the POST is answered, and the handlers need the mutex to
    // count them.
    std::unique_lock lock(mutex_);
    received_ = 0;
    const auto started = SteadyClock::now();
    last_ = started;
    lock.unlock();
    publish();
    lock.lock();
    // The predicate is checked before sleeping, so a round whose last event came during `publish`
    // returns at once and does not wait for a notification already sent.
    if (!all_received_.wait_for(lock, kRoundWait, [&] { return received_ >= kClients; })) return std::nullopt;
    return std::chrono::duration<double, std::micro>(last_ - started).count();
  }

  // The order's event as the first client last had it.
  std::string last_event() {
    const std::lock_guard lock(mutex_);
    return last_event_;
  }

 private:
  struct Loop {
    asio::io_context io;
    // Keeps run() from returning should every read on this loop have ended.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
  };
  struct Client {
    explicit Client(asio::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
  };

  // Reads one message and then starts the next read from its own handler, so a stream has one read
  // at a time. An error ends the chain, and that client is not counted again.
  void read(Client& client) {
    client.ws.async_read(client.buffer, [this, &client](beast::error_code ec, std::size_t) {
      if (ec) return;
      // Stamped before the copy, the search and the lock, so that contention among the readers
      // does not lengthen the measured time.
      const auto now = SteadyClock::now();
      auto text = beast::buffers_to_string(client.buffer.data());
      client.buffer.clear();
      if (text.find(kOrderEvent) != std::string::npos) {
        const std::lock_guard lock(mutex_);
        // Handlers may take the lock in another order than they stamped: if the stamp at 950 us
        // gets in before the one at 900 us, the maximum still keeps 950.
        last_ = std::max(last_, now);
        if (&client == clients_.front().get()) last_event_ = std::move(text);
        if (++received_ == kClients) all_received_.notify_one();
      }
      read(client);
    });
  }

  // Declared before `clients_` and so destroyed after it: each client's socket belongs to an
  // io_context held here.
  std::vector<Loop> loops_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::mutex mutex_;
  std::condition_variable all_received_;
  std::size_t received_ = 0;
  SteadyClock::time_point last_;
  std::string last_event_;
};

// One keep-alive connection that POSTs a body and waits for the answer.
class Poster {
 public:
  explicit Poster(std::uint16_t port) : stream_(io_) {
    stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  // The answer's status.
  unsigned post(const std::string& target, const std::string& token, const std::string& body) {
    beast::http::request<beast::http::string_body> request{beast::http::verb::post, target, 11};
    request.set(beast::http::field::host, "127.0.0.1");
    request.set(beast::http::field::content_type, "application/json");
    if (!token.empty()) request.set(beast::http::field::authorization, "Bearer " + token);
    request.body() = body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    request.prepare_payload();
    beast::http::write(stream_, request);
    beast::http::response<beast::http::string_body> response;
    beast::http::read(stream_, buffer_, response);
    return response.result_int();
  }

 private:
  asio::io_context io_;
  beast::tcp_stream stream_;
  // Kept between posts, as a read may take in bytes beyond the answer it parses.
  beast::flat_buffer buffer_;
};

// A dish without recipe nor counted portions; the body of an order of four of it.
std::string arrange_dish(const AppState& state) {
  test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('fanout', 'Plats')");
  test::run_sql(state,
                "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('fanout-dish', 'fanout', "
                "'Yassa poulet', 4500, 't0')");
  return nlohmann::json{{"source", "serveur"}, {"items", {{{"menu_item_id", "fanout-dish"}, {"quantity", 4}}}}}.dump();
}

// A missed round adds an error and no latency, so the percentiles describe completed rounds only.
void add_round(Samples& samples, std::optional<double> us) {
  if (us) {
    samples.latencies_us.push_back(*us);
  } else {
    ++samples.errors;
  }
}

nlohmann::ordered_json fanout_figures(const Samples& samples) {
  return {{"last_reached_p50_us", std::round(samples.percentile_us(0.5))},
          {"last_reached_p99_us", std::round(samples.percentile_us(0.99))},
          {"missed", samples.errors}};
}

}  // namespace

void ws_fanout_scenario() {
  const auto readers = std::max<std::size_t>(2, generator_cores());
  const BenchServer server;
  const auto order = arrange_dish(server.state());
  BareBroadcaster bare(server_threads().io);
  Listeners real_clients(server.port(), "/ws?token=" + server.admin_token(), readers);
  Listeners bare_clients(bare.port(), "/ws", readers);
  // A client's handshake can finish before the server has registered it, so both servers' own
  // counts are awaited; an event sent earlier could miss some clients.
  wait_until([&] { return server.state().events->receiver_count() == kClients && bare.sessions() == kClients; });
  Poster cashier(server.port());
  Poster bare_cashier(bare.port());
  bool posted = true;
  const auto post_order = [&] {
    // `posted` stands on the right so that the POST is sent even after an earlier failure; one bad
    // status keeps it false to the end. Any 2xx passes, as 201 / 100 is 2.
    posted = cashier.post("/api/orders", server.admin_token(), order) / 100 == 2 && posted;
  };
  // A first order gives the bare broadcaster the bytes an order's event has.
  const bool first_reached = real_clients.round_us(post_order).has_value();
  const auto event = real_clients.last_event();

  // In turns, each round starting with the other, so that a drift of the machine's load weighs
  // on both alike.
  Samples real;
  Samples baseline;
  const auto real_round = [&] { add_round(real, real_clients.round_us(post_order)); };
  const auto bare_round = [&] {
    add_round(baseline, bare_clients.round_us([&] { posted = bare_cashier.post("/", "", event) == 200 && posted; }));
  };
  for (int round = 0; round < kFanoutRounds; ++round) {
    if (round % 2 == 0) {
      real_round();
      bare_round();
    } else {
      bare_round();
      real_round();
    }
  }
  // Sorted before the percentiles below are read.
  for (auto* samples : {&real, &baseline}) std::sort(samples->latencies_us.begin(), samples->latencies_us.end());

  const double ratio = real.percentile_us(0.5) / baseline.percentile_us(0.5);
  // `met` depends on deliveries and statuses, not on the ratio, which is rounded to two decimals:
  // 2.347 prints as 2.35.
  print({{"scenario", "ws_fanout"},
         {"clients", kClients},
         {"reader_threads", readers},
         {"server", fanout_figures(real)},
         {"baseline",
          {{"name", "bare Beast broadcaster writing a POST's body, the same order's event bytes, to as many clients"},
           {"figures", fanout_figures(baseline)}}},
         {"ratio", std::round(ratio * 100) / 100},
         {"note",
          "the ratio a figure: the server's time holds the order's own write and its synced commit, which the bare "
          "broadcaster, POSTed the event's bytes, does not do"},
         {"target", "every client reached, no errors"},
         {"met", first_reached && posted && real.errors == 0 && baseline.errors == 0}});
}

}  // namespace zel::bench
