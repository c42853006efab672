/*
 * Drives HTTP or in-process work for a set time and turns the timings into printed JSON figures.
 * run_load starts one Connection per keep-alive socket, and each loops through send, receive and
 * wait on a shared io_context until the deadline. A Connection hands its timings to the Collector
 * when it is destroyed, so finish may only run once the threads are joined. finish sorts the
 * latencies, which percentile_us relies on. in_turns adds up such results for two rivals, and the
 * print functions set one beside the other.
 */
#include "load.hpp"

#include "cores.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zel::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The size of the whole response at the start of `bytes` and its status, once it is all there.
std::optional<std::size_t> complete_response(std::string_view bytes, unsigned& status) {
  // The body is measured by Content-Length alone, and a head without one counts as having no body.
  // With the blank line found at 80 and a length of 20, the response is whole at 80 + 4 + 20 = 104
  // bytes.
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // In "HTTP/1.1 200 OK" the code is the three characters from offset 9. A head too short to hold
  // it gives 0, which the caller counts as an error.
  status = bytes.size() > 12 ? static_cast<unsigned>(std::atoi(std::string(bytes.substr(9, 3)).c_str())) : 0;
  std::string head(bytes.substr(0, end));
  // Header names are case-insensitive, so the head is lowered before the search. The unsigned char
  // parameter matters, as tolower is undefined for negative values.
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t length = 0;
  // The leading line break keeps a longer name that ends in "content-length" from matching. The
  // searched text is 17 characters long, hence the offset to the value.
  if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    length = static_cast<std::size_t>(std::atoll(head.c_str() + at + 17));
  }
  const auto total = end + 4 + length;
  if (bytes.size() < total) return std::nullopt;
  return total;
}

// Gathers what each worker kept for itself. Workers add once, at their end, so the lock is not
// taken between timed requests.
struct Collector {
  std::mutex mutex;
  std::vector<double> latencies;
  std::size_t errors = 0;

  void add(const std::vector<double>& mine, std::size_t my_errors) {
    std::lock_guard lock(mutex);
    latencies.insert(latencies.end(), mine.begin(), mine.end());
    errors += my_errors;
  }
};

// Owns itself through the shared_ptr in its pending handler: once a handler returns without
// starting another operation, the object dies and its destructor reports. One operation is pending
// at a time, so its fields need no lock even when several threads run the io_context.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, const Load& load, Clock::time_point first_at, Clock::time_point deadline,
             Collector& collector)
      : socket_(io), turn_(io), load_(load), next_at_(first_at), deadline_(deadline), collector_(collector) {}
  ~Connection() { collector_.add(latencies_, errors_); }

  void start() {
    boost::system::error_code ec;
    if (!load_.source.empty()) {
      // Binding needs an open socket, while connect opens one by itself when no source is set.
      // Port 0 lets the system pick a free port.
      socket_.open(tcp::v4(), ec);
      if (!ec) socket_.bind(tcp::endpoint(asio::ip::make_address(load_.source), 0), ec);
    }
    if (!ec) socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), load_.port), ec);
    if (ec) {
      ++errors_;
      return;
    }
    // Without this, Nagle's algorithm could hold back a small write and its delay would show up as
    // latency.
    socket_.set_option(tcp::no_delay(true));
    send_in_turn();
  }

 private:
  // At once, or at the connection's next turn when the load is paced.
  void send_in_turn() {
    if (Clock::now() >= next_at_) return send();
    turn_.expires_at(next_at_);
    turn_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->send();
    });
  }

  void send() {
    // The deadline only stops new requests. One already sent is still awaited and counted, so a
    // run can last a little longer than its duration.
    if (Clock::now() >= deadline_) return;
    // Made before the clock is read, so the time spent building the request stays out of the
    // latency. It is kept in a member because the buffer must outlive the asynchronous write.
    if (load_.next_request) current_ = load_.next_request();
    sent_at_ = Clock::now();
    // Counted from the actual send, so a slow answer delays the later turns instead of causing a
    // burst to catch up.
    if (load_.interval) next_at_ = sent_at_ + *load_.interval;
    asio::async_write(socket_, asio::buffer(load_.next_request ? current_ : load_.request),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (ec) return self->broken();
                        self->receive();
                      });
  }

  void receive() {
    socket_.async_read_some(
        asio::buffer(chunk_), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
          if (ec) return self->broken();
          self->received_.append(self->chunk_.data(), n);
          unsigned status = 0;
          const auto size = complete_response(self->received_, status);
          if (!size) return self->receive();
          // Removes just the answered response, so that the next one is parsed from its own first
          // byte.
          self->received_.erase(0, *size);
          // An answer with status 500 adds both a latency and an error, whereas a broken
          // connection adds an error only.
          self->latencies_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - self->sent_at_).count());
          if (status < 200 || status >= 300) ++self->errors_;
          self->send_in_turn();
        });
  }

  void broken() { ++errors_; }

  tcp::socket socket_;
  asio::steady_timer turn_;
  // Held by reference, as is the collector: both must outlive the connection, which holds because
  // run_load joins its threads before it returns.
  const Load& load_;
  Clock::time_point next_at_;  // of the next request, when paced
  Clock::time_point deadline_;
  Collector& collector_;
  Clock::time_point sent_at_;
  std::string current_;  // the request in flight, when each one is made anew
  std::array<char, 16 * 1024> chunk_{};
  std::string received_;
  std::vector<double> latencies_;
  std::size_t errors_ = 0;
};

// Empties the collector without locking, so no worker may still be adding to it.
Samples finish(Collector& collector, double seconds) {
  Samples out;
  out.seconds = seconds;
  out.errors = collector.errors;
  out.latencies_us = std::move(collector.latencies);
  std::sort(out.latencies_us.begin(), out.latencies_us.end());
  return out;
}

}  // namespace

double Samples::percentile_us(double p) const {
  if (latencies_us.empty()) return 0;
  // Takes the sample at the truncated rank, without interpolation: with 100 samples, 0.99 gives
  // 0.99 * 99 = 98.01, so index 98. Needs sorted latencies and p from 0 to 1.
  return latencies_us[static_cast<std::size_t>(p * static_cast<double>(latencies_us.size() - 1))];
}

Samples run_load(const Load& load) {
  asio::io_context io;
  Collector collector;
  const auto started = Clock::now();
  const auto deadline = started + load.duration;
  for (int i = 0; i < load.connections; ++i) {
    // With an interval of 1000 us and 4 connections, the first turns fall at 0, 250, 500 and 750
    // us. Unpaced, the earliest time point is already past and stays so, which makes each request
    // go at once.
    const auto first_at = load.interval ? started + *load.interval * i / load.connections : Clock::time_point::min();
    std::make_shared<Connection>(io, load, first_at, deadline, collector)->start();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < load.threads; ++i) {
    threads.emplace_back([&io, &load] {
      run_on_generator_cores(load.generator_core);
      // Returns once no connection has an operation pending. The connections are started before
      // these threads so that run finds work to do.
      io.run();
    });
  }
  for (auto& t : threads) t.join();
  return finish(collector, std::chrono::duration<double>(Clock::now() - started).count());
}

Samples run_in_process(const std::function<void()>& once, int threads, std::chrono::milliseconds duration) {
  Collector collector;
  const auto started = Clock::now();
  const auto deadline = started + duration;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // `once` is called from several threads at a time and must allow it. A call that throws is
    // still timed, and counts as an error too.
    workers.emplace_back([&] {
      std::vector<double> mine;
      std::size_t errors = 0;
      while (Clock::now() < deadline) {
        const auto t0 = Clock::now();
        try {
          once();
        } catch (const std::exception&) {
          ++errors;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      collector.add(mine, errors);
    });
  }
  for (auto& t : workers) t.join();
  return finish(collector, std::chrono::duration<double>(Clock::now() - started).count());
}

void Samples::add(const Samples& part) {
  // Seconds are summed along with the answers, so per_second over several parts is their total
  // answers over their total time.
  seconds += part.seconds;
  errors += part.errors;
  latencies_us.insert(latencies_us.end(), part.latencies_us.begin(), part.latencies_us.end());
}

std::pair<Samples, Samples> in_turns(const std::function<Samples(std::chrono::milliseconds)>& first,
                                     const std::function<Samples(std::chrono::milliseconds)>& second,
                                     std::chrono::milliseconds duration, int rounds) {
  std::pair<Samples, Samples> out;
  // Each round starts with the other, so that neither always runs on a machine just warmed or
  // just tired by the other.
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      // Each side gets the full duration in total: 5000 ms over 5 rounds is 1000 ms per turn and
      // side, about 10 s for both.
      out.first.add(first(duration / rounds));
      out.second.add(second(duration / rounds));
    } else {
      out.second.add(second(duration / rounds));
      out.first.add(first(duration / rounds));
    }
  }
  std::sort(out.first.latencies_us.begin(), out.first.latencies_us.end());
  std::sort(out.second.latencies_us.begin(), out.second.latencies_us.end());
  return out;
}

std::string http_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // A POST without a body still states a length of 0, so the server knows that none follows. A GET
  // without one leaves the header out.
  if (!body.empty() || method != "GET") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  return out;
}

nlohmann::ordered_json figures(const Samples& s) {
  auto round = [](double v) { return std::round(v * 10) / 10; };
  return {{"requests_per_s", std::round(s.per_second())},
          {"p50_us", round(s.percentile_us(0.5))},
          {"p99_us", round(s.percentile_us(0.99))},
          {"errors", s.errors},
          {"count", s.latencies_us.size()}};
}

// Flushed at once: the in-process server's log lines go to the same output unbuffered, and would
// otherwise land in the middle of the last line.
void print(const nlohmann::ordered_json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

nlohmann::ordered_json side_by_side(const char* scenario, const Samples& real, const std::string& baseline_name,
                                    const Samples& baseline) {
  const double ratio = real.per_second() / baseline.per_second();
  return {{"scenario", scenario},
          {"server", figures(real)},
          {"baseline", {{"name", baseline_name}, {"figures", figures(baseline)}}},
          {"ratio", std::round(ratio * 100) / 100}};
}

void print_against(const char* scenario, const Samples& real, const char* baseline_name, const Samples& baseline,
                   const char* target, bool met) {
  // ordered_json keeps insertion order, so the target and its verdict end the line.
  auto line = side_by_side(scenario, real, baseline_name, baseline);
  line["target"] = target;
  line["met"] = met;
  print(line);
}

void print_beside(const char* scenario, const Samples& real, const std::string& baseline_name, const Samples& baseline,
                  const char* note) {
  auto line = side_by_side(scenario, real, baseline_name, baseline);
  line["note"] = note;
  print(line);
}

}  // namespace zel::bench
