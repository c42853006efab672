#include "http/connection.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/thread_level.hpp"
#include "http/arriving_body.hpp"
#include "http/cors.hpp"
#include "http/open_file.hpp"
#include "http/reply_buffer.hpp"
#include "http/response_head.hpp"
#include "http/upgrade.hpp"

namespace zel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kDrainTimeout = std::chrono::seconds(5);
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr const char* kBusy = "serveur occupe, reessayez";
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::size_t kDrainChunk = 16 * 1024;
// Sent per call by a pool's thread: a kernel without full preemption lets no other thread
// onto the core until a send returns, and an I/O thread woken there would wait for it.
constexpr std::size_t kPoolSendChunk = 64 * 1024;

Request to_request(bhttp::request<ArrivingBody>&& in, const std::string& peer_ip, std::uint16_t peer_port) {
  Request out;
  out.method = std::string(in.method_string());
  const std::string_view target = in.target();
  const auto question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = std::string(target.substr(question + 1));
  for (const auto& field : in) out.headers.add(std::string(field.name_string()), std::string(field.value()));
  out.body = std::move(in.body());
  out.remote_ip = peer_ip;
  out.remote_port = peer_port;
  return out;
}

// A peer already gone reads as no address; the connection's reads then fail.
tcp::endpoint remote_of(const Socket& socket) {
  beast::error_code ec;
  return socket.remote_endpoint(ec);
}

// A request the parser refused, as opposed to a client that went away or fell silent.
bool is_malformed(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// Runs work whose answer must exist whatever it throws.
template <class Fn>
Response last_resort(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    spdlog::error("unhandled error in a request: {}", e.what());
  }
  auto response = Response::text(500, "erreur interne");
  allow_any_origin(response);
  return response;
}

class Connection : public std::enable_shared_from_this<Connection> {
  using Parser = bhttp::request_parser<ArrivingBody>;

 public:
  Connection(Socket socket, std::shared_ptr<const ServerContext> context, std::shared_ptr<const void> slot)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        context_(std::move(context)),
        slot_(std::move(slot)),
        peer_(remote_of(socket_)),
        peer_ip_(peer_.address().to_string()),
        body_(context_->bodies, peer_.address()) {
    // A pool's thread sends what the socket takes and leaves the rest, never waiting on it.
    beast::error_code ec;
    socket_.non_blocking(true, ec);
  }

  Socket::executor_type executor() { return socket_.get_executor(); }

  // Thousands of clients keep a connection open and silent between requests: while nothing has
  // arrived, the connection holds no buffer, parser or reply head, only a wait for the socket to
  // become readable. What a client sent behind its previous request is read at once.
  void read() {
    expire_after(kHeadTimeout);
    std::string().swap(reply_head_);
    if (buffer_.size() > 0) return read_head();
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->shutdown();
      self->read_head();
    });
  }

  void read_head() {
    parser_ = std::make_unique<Parser>();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(kHeaderLimit);
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

 private:
  void on_head(beast::error_code ec) {
    if (ec) return on_error(ec);
    if (parser_->is_done()) return on_request();
    const auto length = parser_->content_length();
    const auto declared = length ? std::optional<std::uint64_t>(*length) : std::nullopt;
    body_.start(declared && *declared <= kSmallBody ? BodySize::Small : BodySize::Large);
    body_due_ = Clock::now() + context_->body_time.for_length(declared);
    read_body();
  }

  // A byte every few seconds does not keep a body coming for ever: it has its own deadline.
  void read_body() {
    expire_at(std::min(Clock::now() + context_->body_time.silence, body_due_));
    bhttp::async_read_some(socket_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  // The body is reserved as it arrives: a length declared and never sent holds nothing.
  void on_body(beast::error_code ec) {
    if (ec) return on_error(ec);
    if (!body_.grow_to(parser_->get().body().size())) return refuse(503, kBusy);
    if (parser_->is_done()) return on_request();
    read_body();
  }

  void on_error(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return refuse(413, "Failed to buffer the request body: length limit exceeded");
    if (is_malformed(ec)) return refuse(400, "requete HTTP illisible: " + ec.message());
    shutdown();
  }

  void on_request() {
    auto message = parser_->release();
    // The answer may take its time on a pool: the request's buffer and parser are not kept
    // for it, but for bytes the client sent behind it.
    parser_.reset();
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    keep_alive_ = message.keep_alive();
    head_ = message.method() == bhttp::verb::head;
    auto request = to_request(std::move(message), peer_ip_, peer_.port());
    respond(last_resort([&] { return context_->app(request); }));
  }

  // On the connection's thread: writes the answer, or first runs its deferred work on its
  // pool and comes back here with the result; a reader's or a writer's answer comes back once
  // sent.
  void respond(Response response) {
    if (const auto deferred = response.deferred) {
      std::optional<HashingQueue::Turn> turn;
      if (deferred->where == Exec::Hashing) {
        turn = context_->hashing->enter(peer_.address());
        if (!turn) return respond(busy());
      }
      expire_never();  // the work takes its time; the client waits for it
      auto run = [self = shared_from_this(), deferred, turn = std::move(turn)]() mutable {
        if (turn) turn->started();
        auto result = last_resort(deferred->work);
        turn.reset();  // its thread is free for the next
        if (sends_its_answer(deferred->where) && held_in_memory(result)) return self->send_from_pool(std::move(result));
        const Foreground handing_over;
        asio::post(self->executor(),
                   [self, result = std::move(result)]() mutable { self->respond(std::move(result)); });
      };
      auto start = [&pool = context_->pools.of(deferred->where), weight = deferred->weight,
                    run = std::move(run)]() mutable { pool.post(weight, std::move(run)); };
      if (deferred->gate) return deferred->gate(std::move(start));
      start();
      return;
    }
    body_.release();
    if (response.upgrade) return hand_over(*response.upgrade);
    write(std::move(response));
  }

  // The request could not be read, so nothing after it can be: answer, then close.
  void refuse(unsigned status, std::string text) {
    body_.release();
    parser_.reset();  // what was read of the body goes with it
    auto refusal = Response::text(status, std::move(text));
    allow_any_origin(refusal);
    closing_after_refusal_ = true;
    keep_alive_ = false;
    head_ = false;
    write(std::move(refusal));
  }

  static Response busy() {
    auto response = Response::json(503, fmt::format(R"({{"error":"{}"}})", kBusy));
    allow_any_origin(response);
    return response;
  }

  // A reader's long answer would hold an I/O thread while copied into the socket; a writer's,
  // handed to an I/O thread asleep through the write, would wait for it to wake.
  static bool sends_its_answer(Exec where) { return where == Exec::Read || where == Exec::Write; }

  static bool held_in_memory(const Response& response) {
    return !response.deferred && !response.upgrade && !response.file;
  }

  // On the pool's thread that made the answer. The connection waits for it with no operation
  // in flight and no deadline, so the socket is this thread's until the post hands it back.
  // Copied into the socket by the I/O thread (both ends' work on loopback), a long reply would
  // keep it from every other device; it sends only what a slow client leaves. A body sent whole
  // stays here, so that no I/O thread frees it into this thread's heap.
  void send_from_pool(Response response) {
    if (head_) strip_for_head(response);
    prepare_reply(std::move(response));
    const auto length = reply_head_.size() + reply_body_.size();
    beast::error_code ec;
    std::size_t sent = 0;
    while (socket_.non_blocking() && !ec && sent < length) {
      sent += socket_.write_some(beast::buffers_prefix(kPoolSendChunk, unsent(sent)), ec);
    }
    if (ec == asio::error::would_block) ec = {};
    if (ec || sent == length) give_back_reply_buffer(std::exchange(reply_body_, std::string()));
    const Foreground handing_over;
    asio::post(executor(), [self = shared_from_this(), sent, ec] {
      self->body_.release();
      if (ec) return self->end_reply(ec);
      self->send_rest(sent);
    });
  }

  // The head goes from our own buffer and the body from the answer's, in one gathered write;
  // a file body follows in chunks read as they are sent.
  void write(Response response) {
    if (head_) strip_for_head(response);
    if (response.file && response.file->length > kLargeReply && !large_place_)
      return wait_for_place(std::move(response));
    prepare_reply(std::move(response));
    send_rest(0);
  }

  void prepare_reply(Response response) {
    write_response_head(reply_head_, response, keep_alive_, head_);
    reply_body_ = std::move(response.body);
    file_ = std::move(response.file);
  }

  // The head and body from `sent` bytes on.
  std::array<asio::const_buffer, 2> unsent(std::size_t sent) const {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(reply_head_), asio::buffer(reply_body_)};
    for (auto& buffer : buffers) {
      const auto skipped = std::min(sent, buffer.size());
      buffer += skipped;
      sent -= skipped;
    }
    return buffers;
  }

  void send_rest(std::size_t sent) {
    const auto rest = unsent(sent);
    if (asio::buffer_size(rest) == 0) return on_sent({});
    expire_after(kIdleTimeout);
    asio::async_write(socket_, rest,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_sent(ec); });
  }

  void on_sent(beast::error_code ec) {
    // A large answer is not held while the client thinks; its room serves the next one.
    give_back_reply_buffer(std::exchange(reply_body_, std::string()));
    if (ec) return end_reply(ec);
    write_file();
  }

  // The peer's large replies being written are capped; this one waits for one of them to end.
  // The place goes back by itself when the connection has ended meanwhile.
  void wait_for_place(Response response) {
    expire_after(kIdleTimeout);
    auto pending = std::make_shared<Response>(std::move(response));
    context_->large_replies->take_in_turn(peer_.address(), [weak = weak_from_this(), pending](PeerSlots::Place place) {
      const auto self = weak.lock();
      if (!self) return;
      asio::post(self->executor(), [self, pending, place = std::move(place)]() mutable {
        self->large_place_ = std::move(place);
        self->write(std::move(*pending));
      });
    });
  }

  void write_file() {
    if (!file_ || file_->length == 0) return end_reply({});
    if (!chunk_) chunk_ = std::make_unique<char[]>(kFileChunk);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file_->length));
    const auto got = file_->file->read_at(chunk_.get(), wanted, file_->offset);
    // The head promised more than the file now holds: only closing tells the client.
    if (got == 0) return close();
    file_->offset += got;
    file_->length -= got;
    expire_after(kIdleTimeout);
    asio::async_write(socket_, asio::buffer(chunk_.get(), got),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->end_reply(ec);
                        self->write_file();
                      });
  }

  void end_reply(beast::error_code ec) {
    file_.reset();
    chunk_.reset();
    large_place_.reset();
    if (ec || !keep_alive_) return shutdown();
    read();
  }

  // The connection leaves this object, which ends with this call.
  void hand_over(const Upgrade& upgrade) {
    expire_never();
    timer_.cancel();
    upgrade.take_over(
        Handover{beast::tcp_stream(tcp::socket(std::move(socket_))), std::move(buffer_), std::move(slot_)});
  }

  void shutdown() {
    if (!socket_.is_open()) return;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (closing_after_refusal_) {
      // One deadline for the whole drain, so a client that keeps sending cannot hold its place.
      expire_after(kDrainTimeout);
      drain_buffer_ = std::make_unique<char[]>(kDrainChunk);
      return drain();
    }
    close();
  }

  // The client may still be sending the refused request; closing now would reset the
  // connection and destroy the refusal before the client reads it. Discard what comes for a
  // while first.
  void drain() {
    socket_.async_read_some(asio::buffer(drain_buffer_.get(), kDrainChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  // Ends the operation in progress, whose handler then finds the socket closed. A body being
  // read goes back to the budget before the client can see the close.
  void close() {
    body_.release();
    beast::error_code ec;
    socket_.close(ec);
    timer_.cancel();
  }

  // One timer per connection, moved by a time stamp: a later deadline costs a clock read, and
  // the timer, when it wakes at an older one, sleeps on to the newest. Only a deadline earlier
  // than its wake-up sets it again.
  void expire_after(Clock::duration limit) { expire_at(Clock::now() + limit); }

  void expire_at(Clock::time_point deadline) {
    deadline_ = deadline;
    if (deadline_ < wakes_at_) arm_timer();
  }

  void expire_never() { deadline_ = Clock::time_point::max(); }

  // Setting the expiry cancels the wait in progress, whose handler then leaves all to this one.
  void arm_timer() {
    wakes_at_ = deadline_;
    timer_.expires_at(deadline_);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_timer();
    });
  }

  void on_timer() {
    wakes_at_ = Clock::time_point::max();
    if (!socket_.is_open() || deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < deadline_) return arm_timer();
    close();
  }

  Socket socket_;
  asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Socket::executor_type> timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point wakes_at_ = Clock::time_point::max();
  Clock::time_point body_due_;  // when the body being read must be whole
  beast::flat_buffer buffer_;
  std::unique_ptr<Parser> parser_;
  std::shared_ptr<const ServerContext> context_;
  std::shared_ptr<const void> slot_;
  tcp::endpoint peer_;
  std::string peer_ip_;
  Reservation body_;
  std::string reply_head_;
  std::string reply_body_;
  std::optional<FileBody> file_;  // what is left of it to write
  std::unique_ptr<char[]> chunk_;
  PeerSlots::Place large_place_;
  bool keep_alive_ = false;
  bool head_ = false;
  bool closing_after_refusal_ = false;
  std::unique_ptr<char[]> drain_buffer_;  // taken only to drain a refused request
};

}  // namespace

// From here on the connection is touched by its own context's thread only, and made there, from
// that thread's heap: the listener's heap keeps every socket's reactor state for reuse, and
// connections made between those would pin its pages long after they closed.
void serve_connection(Socket socket, std::shared_ptr<const ServerContext> context, std::shared_ptr<const void> slot) {
  const auto executor = socket.get_executor();
  asio::post(executor, [socket = std::move(socket), context = std::move(context), slot = std::move(slot)]() mutable {
    std::make_shared<Connection>(std::move(socket), std::move(context), std::move(slot))->read();
  });
}

}  // namespace zel::http
