/*
 * Carries one command per connection over a UNIX socket, with the serving side and the calling
 * side both here. The serving side binds a socket file, then accepts on an asio context and gives
 * each connection its own session, which reads one JSON line, hands it to the dispatcher and
 * writes one JSON line back before closing. Sessions and the listener stay alive only through the
 * handlers they have pending, and share an atomic count that caps the open connections. The
 * calling side is plain blocking code: it connects, sends its line and reads until the other end
 * closes, since that close is what marks the end of the answer.
 */
#include "commands/local_channel.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zel::commands {
namespace {

namespace asio = boost::asio;
using LocalStream = asio::local::stream_protocol;

// Bounds what a reply may bring back to the command line: the list of backups of many years.
constexpr std::size_t kChannelReplyBytes = 64 * 1024 * 1024;

// Takes the error by value, so the caller's errno is read before the formatting here can change
// it.
[[noreturn]] void fail_on_socket(const std::filesystem::path& socket, int error) {
  throw std::runtime_error(fmt::format("{}: {}", socket.string(), std::strerror(error)));
}

// The socket's address. A folder too deep for sun_path is reached through a descriptor of it.
class ChannelAddress {
 public:
  explicit ChannelAddress(const std::filesystem::path& socket) {
    address_.sun_family = AF_UNIX;
    std::string path = socket.string();
    // The path needs its terminating NUL inside sun_path, so a path exactly as long as the array
    // is already too long.
    if (path.size() >= sizeof address_.sun_path) {
      // The descriptor must stay open as long as the address is used, because the short path goes
      // through it; hence the class closes it only on destruction and cannot be copied.
      folder_ = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_ < 0) fail_on_socket(socket, errno);
      path = fmt::format("/proc/self/fd/{}/{}", folder_, socket.filename().string());
    }
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
  }
  ~ChannelAddress() {
    if (folder_ >= 0) ::close(folder_);
  }
  ChannelAddress(const ChannelAddress&) = delete;
  ChannelAddress& operator=(const ChannelAddress&) = delete;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }
  const char* path() const { return address_.sun_path; }

 private:
  sockaddr_un address_{};
  int folder_ = -1;
};

// Without indentation, dump() escapes line breaks inside strings, so the one added here is the
// only one and can end the message. Invalid UTF-8 is replaced instead of making dump() throw.
std::string json_line(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// One call: its request line read within the wait, its answer written within the wait.
class ChannelSession : public std::enable_shared_from_this<ChannelSession> {
 public:
  ChannelSession(LocalStream::socket socket, Dispatcher& dispatcher, std::chrono::milliseconds wait,
                 std::shared_ptr<std::atomic<std::size_t>> open)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        dispatcher_(dispatcher),
        wait_(wait),
        open_(std::move(open)) {}
  // Gives back the slot the listener counted before it built the session, whichever way the
  // session ends.
  ~ChannelSession() { --*open_; }

  void start() {
    // Returning here leaves no handler holding the session, so it is destroyed, which closes the
    // socket and frees its slot.
    if (!from_owner()) return;
    arm_timer();
    // The buffer may not grow past kChannelRequestBytes, line break included; a longer line ends
    // the read with not_found.
    asio::async_read_until(socket_, asio::dynamic_buffer(request_, kChannelRequestBytes), '\n',
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t size) {
                             self->on_request(ec, size);
                           });
  }

 private:
  // The socket's mode already keeps others out; the peer's user is checked as well, in case
  // the folder was opened wider than it was made.
  bool from_owner() {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
  }

  // Setting a new expiry cancels the wait before it, whose handler then gets an error and does
  // nothing. When the time does run out, closing the socket makes the pending read or write fail,
  // and its handler lets go of the session.
  void arm_timer() {
    timer_.expires_after(wait_);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
      }
    });
  }

  void on_request(const boost::system::error_code& ec, std::size_t size) {
    // Stops the clock while the command runs: the wait bounds the reading and the writing, not the
    // time a worker takes. answer() starts it afresh.
    timer_.cancel();
    if (ec == asio::error::not_found) {
      return answer({{"error", fmt::format("requete trop longue ({} octets au plus)", kChannelRequestBytes)}});
    }
    if (ec) return;
    // The size counts up to and including the line break; bytes read beyond it are ignored. With
    // exceptions off, bad JSON gives a discarded value, in which find() finds nothing, so it gets
    // the same answer as a request without a command.
    const auto request = nlohmann::json::parse(request_.substr(0, size), nullptr, false);
    // find() answers end() for a value that is not an object.
    const auto command = request.find("command");
    const auto args = request.find("args");
    if (command == request.end() || !command->is_string()) {
      return answer({{"error", "requete invalide : un objet {\"command\", \"args\"} est attendu"}});
    }
    const auto name = command->get<std::string>();
    // The worker's copy of the call outlives its answer: it gives the session up as it answers,
    // or the session and its timer could end on the worker's thread once the context is gone.
    auto held = std::make_shared<std::shared_ptr<ChannelSession>>(shared_from_this());
    // Both callbacks share the one held pointer, so whichever runs first empties it and a later
    // one finds null. Missing args become an empty object. When dispatch() returns false, the
    // answer is written from here instead.
    const bool handled = dispatcher_.dispatch({name, args == request.end() ? nlohmann::json::object() : *args,
                                               [held](nlohmann::json value) {
                                                 answer_from_worker(std::move(*held), {{"value", std::move(value)}});
                                               },
                                               [held](std::string error) {
                                                 answer_from_worker(std::move(*held), {{"error", std::move(error)}});
                                               }});
    if (!handled) answer({{"error", unknown_command_message(name)}});
  }

  static void answer_from_worker(std::shared_ptr<ChannelSession> self, nlohmann::json reply) {
    if (!self) return;  // answered already
    const auto executor = self->socket_.get_executor();
    // Moves the work back to the socket's strand, so that the socket, the timer and reply_ are not
    // touched from the worker's thread.
    asio::post(executor, [self = std::move(self), reply = std::move(reply)] { self->answer(reply); });
  }

  void answer(const nlohmann::json& reply) {
    // Kept in a member because async_write only refers to the bytes, which must stay in place
    // until its handler runs.
    reply_ = json_line(reply);
    arm_timer();
    asio::async_write(socket_, asio::buffer(reply_),
                      [self = shared_from_this()](const boost::system::error_code&, std::size_t) {
                        self->timer_.cancel();
                        boost::system::error_code ignored;
                        self->socket_.shutdown(LocalStream::socket::shutdown_both, ignored);
                        self->socket_.close(ignored);
                      });
  }

  LocalStream::socket socket_;
  // Built from the socket's executor, so it must be declared after socket_; both then run their
  // handlers on the same strand.
  asio::steady_timer timer_;
  Dispatcher& dispatcher_;
  std::chrono::milliseconds wait_;
  std::shared_ptr<std::atomic<std::size_t>> open_;
  std::string request_;
  std::string reply_;
};

// Keeps one accept or one pause pending at a time, and that handler's pointer is what keeps the
// listener alive.
struct ChannelListener : std::enable_shared_from_this<ChannelListener> {
  ChannelListener(asio::io_context& io, int fd, Dispatcher& commands, LocalChannel::Limits channel_limits)
      : context(io), acceptor(io), pause(io), dispatcher(commands), limits(channel_limits) {
    acceptor.assign(LocalStream(), fd);
  }

  void accept() {
    // Each connection gets a strand of its own, so one session's handlers never overlap even when
    // several threads run the context.
    acceptor.async_accept(asio::make_strand(context), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                                  LocalStream::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
      if (ec) return self->accept_later();
      // Counted before the comparison: with a cap of 16, the seventeenth connection brings the
      // count to 17, is taken off again and is closed unanswered.
      if (++*self->open <= self->limits.connections) {
        std::make_shared<ChannelSession>(std::move(socket), self->dispatcher, self->limits.wait, self->open)->start();
      } else {
        --*self->open;  // past the cap: the socket closes here
      }
      self->accept();
    });
  }

  // Out of descriptors, say: accepting again at once would only fail again.
  void accept_later() {
    pause.expires_after(std::chrono::milliseconds(100));
    pause.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->accept();
    });
  }

  asio::io_context& context;
  LocalStream::acceptor acceptor;
  asio::steady_timer pause;
  Dispatcher& dispatcher;
  LocalChannel::Limits limits;
  // Shared with the sessions because they may outlive the listener and still have to decrement it.
  std::shared_ptr<std::atomic<std::size_t>> open = std::make_shared<std::atomic<std::size_t>>(0);
};

class ClientSocket {
 public:
  // Does not throw on failure; the caller has to check fd() for a negative value.
  ClientSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~ClientSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// send() may take only part of the bytes, so the rest is sent again until none is left.
// MSG_NOSIGNAL turns a closed peer into an error return, where a SIGPIPE would end the process.
bool send_whole_request(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

LocalChannel::LocalChannel(const std::filesystem::path& data_dir, Limits limits)
    : socket_(data_dir / kChannelFile), limits_(limits), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) fail_on_socket(socket_, errno);
  try {
    // A constructor that throws gets no destructor call, so the descriptor is closed by the
    // handler below.
    const ChannelAddress address(socket_);
    // Only the holder of the folder's lock gets here: a socket already there is a dead one's.
    if (::unlink(address.path()) != 0 && errno != ENOENT) fail_on_socket(socket_, errno);
    // Nobody can connect before listen(), so the mode is set before anyone could.
    if (::bind(fd_, address.get(), address.size()) != 0) fail_on_socket(socket_, errno);
    if (::chmod(address.path(), 0600) != 0 || ::listen(fd_, static_cast<int>(limits_.connections)) != 0) {
      fail_on_socket(socket_, errno);
    }
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

LocalChannel::~LocalChannel() {
  // Still set only if serve() was never called; otherwise the acceptor owns it and closing it here
  // could hit an unrelated descriptor.
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove(socket_, ignored);
}

void LocalChannel::serve(boost::asio::io_context& io, Dispatcher& dispatcher) {
  const int fd = fd_;
  fd_ = -1;  // the acceptor owns it now, and closes it with the context
  std::make_shared<ChannelListener>(io, fd, dispatcher, limits_)->accept();
}

std::optional<CommandReply> call_over_channel(const std::filesystem::path& data_dir, const std::string& name,
                                              const nlohmann::json& args) {
  const auto socket_path = data_dir / kChannelFile;
  const ClientSocket client;
  if (client.fd() < 0) fail_on_socket(socket_path, errno);
  {
    const ChannelAddress address(socket_path);
    if (::connect(client.fd(), address.get(), address.size()) != 0) {
      // No socket file, or a file nobody listens on: both mean that no program is serving, which
      // the caller learns as nullopt and not as an error.
      if (errno == ENOENT || errno == ECONNREFUSED) return std::nullopt;
      fail_on_socket(socket_path, errno);
    }
  }
  if (!send_whole_request(client.fd(), json_line({{"command", name}, {"args", args}})))
    fail_on_socket(socket_path, errno);

  std::string answer;
  char chunk[64 * 1024];
  while (true) {
    // Checked before each read, so an answer of exactly the limit passes and memory goes at most
    // one chunk beyond it.
    if (answer.size() > kChannelReplyBytes) {
      return CommandReply{false, {}, fmt::format("reponse trop longue ({} octets au plus)", kChannelReplyBytes)};
    }
    const auto got = ::recv(client.fd(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_on_socket(socket_path, errno);
    if (got == 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  const auto reply = nlohmann::json::parse(answer, nullptr, false);
  // An empty or cut-off answer does not parse to an object, so it reads as a channel closed
  // without a reply.
  if (!reply.is_object()) return CommandReply{false, {}, kChannelClosed};
  // The presence of the key decides, so a command that returned null still counts as a success.
  if (const auto value = reply.find("value"); value != reply.end()) return CommandReply{true, *value, {}};
  const auto error = reply.find("error");
  return CommandReply{
      false, {}, error != reply.end() && error->is_string() ? error->get<std::string>() : kChannelClosed};
}

}  // namespace zel::commands
