#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/message.hpp"
#include "http/work_pool.hpp"

namespace zel::http {

inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;
// What the bodies of all requests in flight may hold together, and those of one peer address.
inline constexpr std::size_t kBodyBudget = 64 * 1024 * 1024;
inline constexpr std::size_t kBodyBudgetPerPeer = 8 * 1024 * 1024;
// Bodies declaring at most kSmallBody (sign-ins, orders, payments) may hold the whole budget;
// larger ones and those of unknown length leave kSmallBodyShare of it to them.
inline constexpr std::size_t kSmallBody = 16 * 1024;
inline constexpr std::size_t kSmallBodyShare = 16 * 1024 * 1024;
inline constexpr std::size_t kConnectionsPerPeer = 64;
// Requests of one peer address waiting for a busy hashing pool; past them the answer comes at once.
inline constexpr std::size_t kHashingWaitsPerPeer = 1;
// File replies longer than this are large; a peer address has at most so many being written.
inline constexpr std::uint64_t kLargeReply = 1024 * 1024;
inline constexpr std::size_t kLargeRepliesPerPeer = 4;
inline constexpr auto kHeadTimeout = std::chrono::seconds(10);
// The longest a body being read may go without a byte.
inline constexpr auto kBodySilence = std::chrono::seconds(10);

// How long a body may take to arrive whole, from the end of its head: `base`, plus `per_chunk`
// for every kBodyChunk, begun, of its declared length (of kBodyLimit when it declares none); and
// how long it may go without a byte.
inline constexpr std::size_t kBodyChunk = 64 * 1024;
struct BodyTime {
  std::chrono::steady_clock::duration base = std::chrono::seconds(10);
  std::chrono::steady_clock::duration per_chunk = std::chrono::seconds(1);
  std::chrono::steady_clock::duration silence = kBodySilence;

  std::chrono::steady_clock::duration for_length(std::optional<std::uint64_t> declared) const;
};

// Where the server runs, each context run by one thread only: the listener on a context of its
// own, so that accepting never waits behind a connection's work, and the connections spread
// over the others, each served on its context's thread alone, so it needs no strand.
struct IoContexts {
  boost::asio::io_context* listener = nullptr;
  std::vector<boost::asio::io_context*> connections;
};

// The pools that deferred answers run on, by their Exec class.
struct Pools {
  WorkPool& write;
  WorkPool& read;
  WorkPool& blocking;
  WorkPool& hashing;
  WorkPool& printing;
  std::size_t hashing_threads = 1;

  WorkPool& of(Exec where) const;
};

// HTTP/1.1 with keep-alive. The listener hands each new connection to the next of the
// connections' contexts in turn; `app` runs on the connection's thread, where the
// request arrived. An answer it defers runs on the named pool and is written back on the
// connection's thread, but for the readers' pool: its thread sends what the socket takes at
// once, the connection's thread the rest.
//
// Requests that cannot be read are answered before the connection closes: 413 for a body
// over kBodyLimit, 400 for anything else malformed. A body is counted in kBodyBudget as its
// bytes arrive, never for the length it declares; past what the budget, or the peer's
// kBodyBudgetPerPeer of it, or for a large body the budget less kSmallBodyShare, has left, it is
// answered 503 and its connection closes. A body that goes its `body_time` silence without a
// byte, or is not whole within its `body_time`, closes its connection without an answer and gives back its part
// of the budget at once. A peer whose kHashingWaitsPerPeer requests
// already wait for the hashing pool is answered 503 at once. A file body is read from disk as
// it is written; a peer's large ones past kLargeRepliesPerPeer wait their turn, loopback's
// excepted. Every answer of the server's own carries the cross-origin headers. Connections
// are capped below the descriptor limit and at kConnectionsPerPeer per peer address but
// loopback's: past the cap a new connection is closed at once, so that the program keeps
// descriptors for its files and one device cannot lock the others out. A connection that
// sends no complete request head within kHeadTimeout of its accept or of its last answer is
// closed.
class Server {
 public:
  using App = std::function<Response(Request&)>;

  Server(IoContexts io, Pools pools, App app, BodyTime body_time = {});
  ~Server();

  // Opens the listener; throws boost::system::system_error when the port cannot be had.
  void listen(const std::string& address, std::uint16_t port);
  std::uint16_t port() const;
  // Closes the listener; open connections end with the I/O context.
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zel::http
