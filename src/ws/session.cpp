#include "ws/session.hpp"

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/authenticate.hpp"
#include "db/error.hpp"
#include "events/filters.hpp"
#include "http/readers.hpp"
#include "http/upgrade.hpp"

namespace zel::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;

// Clients only ever close; anything larger than this is not a screen talking.
constexpr std::size_t kMaxClientMessage = 64 * 1024;

struct WsConnectQuery {
  std::optional<std::string> token;
  std::optional<std::string> guest;

  static constexpr auto record = http::record("WsConnectQuery", http::member("token", &WsConnectQuery::token),
                                              http::member("guest", &WsConnectQuery::guest));
};

// Whether a comma-separated header holds the token, in any letter case.
bool header_lists(const http::Request& request, std::string_view name, std::string_view token) {
  for (const auto value : request.headers.all(name)) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      auto item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (http::iequals(item, token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// A key is 16 bytes in base64: 22 characters of its alphabet and the padding "==".
bool is_websocket_key(std::string_view key) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return key.size() == 24 && key.substr(22) == "==" && key.substr(0, 22).find_first_not_of(kAlphabet) == key.npos;
}

// The refusal of a request that is no WebSocket opening handshake, if it is not one.
std::optional<http::Response> refuse_handshake(const http::Request& request) {
  if (!header_lists(request, "connection", "upgrade") || !header_lists(request, "upgrade", "websocket")) {
    return http::Response::text(400, "requete de connexion WebSocket attendue");
  }
  if (request.header("sec-websocket-version") != "13") {
    auto refusal = http::Response::text(426, "version WebSocket non prise en charge");
    refusal.headers.add("sec-websocket-version", "13");
    return refusal;
  }
  const auto key = request.header("sec-websocket-key");
  if (!key) return http::Response::text(400, "cle WebSocket manquante");
  if (!is_websocket_key(*key)) return http::Response::text(400, "cle WebSocket invalide");
  return std::nullopt;
}

// The caller's audience; none refuses the connection. A token is decisive when present.
std::optional<events::Audience> audience_of(const AppState& state, const WsConnectQuery& query) {
  try {
    if (query.token) {
      const auto claims = auth::authenticate_token(*state.accounts, *state.jwt_secret, *state.clock, *query.token);
      const auto role = claims ? auth::parse_role(claims->role) : std::nullopt;
      if (!role) return std::nullopt;
      return events::StaffAudience{*role};
    }
    if (query.guest) {
      auto session = auth::find_guest_session(*state.pool, *query.guest);
      if (!session) return std::nullopt;
      return events::GuestAudience{std::move(session->table_id), std::move(session->session_id)};
    }
  } catch (const db::DbError&) {
    // a lookup that fails refuses like one that finds nothing
  }
  return std::nullopt;
}

// The opening handshake as the WebSocket layer reads it, followed by what the client sent
// behind it, which the layer then reads as frames. Only the fields that the layer checks are
// written again, to leave its small read buffer room for those frames.
std::string handshake_then(const http::Request& request, const beast::flat_buffer& received) {
  std::string text = "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  for (const char* name : {"host", "sec-websocket-key"}) {
    if (const auto value = request.header(name)) text += fmt::format("{}: {}\r\n", name, *value);
  }
  text += "\r\n";
  text += beast::buffers_to_string(received.data());
  return text;
}

class Session;

// The sessions of one I/O context that publications woke, gathered so that a publication posts
// to each context once instead of once per connection: a fan-out to hundreds of screens would
// otherwise queue as many handlers, each allocated, locking the context and waking its thread.
class Wakeups : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit Wakeups(asio::execution_context& context) : service(context) {}

  // From any thread; the session's next frame goes out on its context's thread.
  void wake(const asio::any_io_executor& executor, std::weak_ptr<Session> session) {
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      first = pending_.empty();
      pending_.push_back(std::move(session));
    }
    if (first) asio::post(executor, [this] { send_woken(); });
  }

 private:
  void shutdown() override {}
  void send_woken();

  std::mutex mutex_;
  std::vector<std::weak_ptr<Session>> pending_;
  std::vector<std::weak_ptr<Session>> woken_;  // on the context's one thread only
};

// One connection: a sending side fed by the hub and a receiving side that only waits for the
// end. Everything runs on the connection's thread; the session lives while an operation of
// its own is pending.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(http::Handover handover, events::Audience audience)
      : slot_(std::move(handover.slot)), ws_(std::move(handover.stream)), audience_(std::move(audience)) {}

  // `handshake` is the opening request and whatever followed it on the connection.
  void start(events::EventHub& hub, const std::string& handshake) {
    // Subscribed before the handshake answer, so the client misses nothing sent after it.
    const auto* guest = std::get_if<events::GuestAudience>(&audience_);
    const auto executor = ws_.get_executor();
    auto& wakeups = asio::use_service<Wakeups>(asio::query(executor, asio::execution::context));
    receiver_ = hub.subscribe([&wakeups, executor, weak = weak_from_this()] { wakeups.wake(executor, weak); },
                              guest ? std::make_optional(guest->session_id) : std::nullopt);
    // Pings a silent client and drops one that stays silent, so that vanished screens do not
    // hold their descriptors.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxClientMessage);
    // The layer copies the handshake before this call returns.
    ws_.async_accept(asio::buffer(handshake), [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->stop();
      self->open_ = true;
      self->receive();
      self->send_next();
    });
  }

  void send_next() {
    if (!open_ || writing_) return;
    const std::string* frame = nullptr;
    while (!frame) {
      auto next = receiver_->try_next();
      if (std::holds_alternative<events::Receiver::Empty>(next)) return;
      if (std::holds_alternative<events::Receiver::Lagged>(next)) return stop();
      if (std::holds_alternative<events::Receiver::Ended>(next)) return end();
      sending_ = std::move(std::get<std::shared_ptr<const events::Publication>>(next));
      frame = frame_of(*sending_);
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*frame), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->sending_.reset();
      if (ec) return self->stop();
      self->send_next();
    });
  }

 private:
  // What a client sends is read and dropped in small pieces: a buffer grown for a whole
  // message would be held by every waiting stream.
  void receive() {
    ws_.async_read_some(asio::buffer(discarded_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stop();
      self->receive();
    });
  }

  // What this connection sends of the publication, none when it skips it: the frame its
  // audience shares, written at publication.
  const std::string* frame_of(const events::Publication& publication) const {
    const auto& frame =
        std::holds_alternative<events::GuestAudience>(audience_) ? publication.guest_frame : publication.staff_frame;
    if (!frame || !events::event_visible(audience_, publication.event)) return nullptr;
    return &*frame;
  }

  // The guest session ended: the connection is closed with a closing handshake, after every
  // frame sent before.
  void end() {
    open_ = false;
    receiver_.reset();
    ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) { self->stop(); });
  }

  // Drops the connection without a closing handshake; pending operations end with an error.
  void stop() {
    open_ = false;
    receiver_.reset();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::shared_ptr<const void> slot_;  // given back after the socket below is closed
  websocket::stream<beast::tcp_stream> ws_;
  events::Audience audience_;
  std::unique_ptr<events::Receiver> receiver_;
  std::array<char, 64> discarded_{};
  std::shared_ptr<const events::Publication> sending_;  // holds the shared frame while it is written
  bool open_ = false;
  bool writing_ = false;
};

void Wakeups::send_woken() {
  {
    const std::lock_guard lock(mutex_);
    woken_.swap(pending_);
  }
  for (const auto& weak : woken_) {
    if (const auto session = weak.lock()) session->send_next();
  }
  woken_.clear();
}

}  // namespace

http::Response ws_handler(const AppState& state, http::Request& request) {
  if (auto refusal = refuse_handshake(request)) return std::move(*refusal);
  const auto query = http::read_query<WsConnectQuery>(request);
  auto audience = audience_of(state, query);
  if (!audience) return http::Response::empty(401);
  return http::upgrade_response(
      [events = state.events, audience = std::move(*audience), request](http::Handover handover) mutable {
        const auto handshake = handshake_then(request, handover.received);
        std::make_shared<Session>(std::move(handover), std::move(audience))->start(*events, handshake);
      });
}

}  // namespace zel::ws
