#include "printing/network_printer.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

namespace zel::printing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool is_kept(unsigned char byte) {
  if (byte == '\t' || byte == '\n' || byte == '\r') return true;
  return byte >= 0x20 && byte != 0x7F;
}

// Runs the context until the pending operation ends or `limit` passes; true when it timed out.
// On expiry `cancel` closes the socket and the caller gives up at once: what is still pending
// is dropped with the context.
template <class Cancel>
bool run_within(asio::io_context& io, std::chrono::milliseconds limit, Cancel cancel, const bool& done) {
  auto expired = std::make_shared<bool>(false);
  asio::steady_timer timer(io, limit);
  timer.async_wait([expired, cancel](const boost::system::error_code& ec) {
    if (ec) return;
    *expired = true;
    cancel();
  });
  io.restart();
  while (!done && !*expired && io.run_one() > 0) {
  }
  if (*expired) return true;
  timer.cancel();
  io.run();  // the timer's cancelled wait, so that the context is empty for the next phase
  return false;
}

// Unread input at close makes Linux reset the connection, which can drop the end of a ticket
// still in flight: the sending side is shut, then what the printer sends is read until it
// closes, within what is left of the write limit; a printer that stays open is then closed.
void drain(asio::io_context& io, tcp::socket& socket, std::chrono::milliseconds limit) {
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return;
  bool done = false;
  std::array<char, 512> sink{};
  std::function<void()> read_more = [&] {
    socket.async_read_some(asio::buffer(sink), [&](const boost::system::error_code& read_ec, std::size_t) {
      if (read_ec) {
        done = true;
        return;
      }
      read_more();
    });
  };
  read_more();
  const auto close = [&] {
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  run_within(io, limit, close, done);
}

}  // namespace

std::string escpos_payload(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!is_kept(byte)) continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  out += "\x1d\x56";
  out += '\0';
  return out;
}

std::optional<std::string> send_to_network_printer(const std::string& ip, std::uint16_t port, std::string_view text,
                                                   PrintLimits limits) {
  const auto address = fmt::format("{}:{}", ip, port);
  asio::io_context io;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  boost::system::error_code result;
  bool done = false;
  bool no_address = false;

  resolver.async_resolve(ip, std::to_string(port), tcp::resolver::numeric_service,
                         [&](const boost::system::error_code& ec, const tcp::resolver::results_type& endpoints) {
                           if (ec || endpoints.empty()) {
                             result = ec;
                             no_address = !ec;
                             done = true;
                             return;
                           }
                           asio::async_connect(socket, endpoints,
                                               [&](const boost::system::error_code& connect_ec, const tcp::endpoint&) {
                                                 result = connect_ec;
                                                 done = true;
                                               });
                         });
  const auto close = [&] {
    resolver.cancel();
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  if (run_within(io, limits.connect, close, done)) return fmt::format("delai depasse en connectant a {}", address);
  if (no_address) return fmt::format("connexion impossible a {} : could not resolve to any address", address);
  if (result) return fmt::format("connexion impossible a {} : {}", address, result.message());

  const auto payload = escpos_payload(text);
  done = false;
  asio::async_write(socket, asio::buffer(payload), [&](const boost::system::error_code& ec, std::size_t) {
    result = ec;
    done = true;
  });
  const auto write_started = std::chrono::steady_clock::now();
  if (run_within(io, limits.write, close, done)) {
    return fmt::format("delai depasse en envoyant les donnees a {}", address);
  }
  if (result) return fmt::format("echec d'ecriture vers {} : {}", address, result.message());
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - write_started);
  drain(io, socket, std::max(limits.write - spent, std::chrono::milliseconds(1)));
  boost::system::error_code ignored;
  socket.close(ignored);
  return std::nullopt;
}

}  // namespace zel::printing
