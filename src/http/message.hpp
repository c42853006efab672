#pragma once
// The program's own view of an HTTP exchange; handlers see these, never the transport.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/work_weight.hpp"

namespace zel::http {

// Header fields in arrival order; names compare without regard to ASCII case.
class Headers {
 public:
  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  void set(std::string_view name, std::string value);
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  void remove(std::string_view name);

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool iequals(std::string_view a, std::string_view b);

struct Request {
  std::string method;  // as sent, upper case for the standard methods
  std::string path;    // raw path, without the query string, not percent-decoded
  std::string query;   // raw query string without "?"
  Headers headers;
  std::string body;
  std::string remote_ip;
  std::uint16_t remote_port = 0;
  // Path parameters of the matched route, percent-decoded, in path order.
  std::vector<std::pair<std::string, std::string>> params;
  // The route that took it, as its registrar names it ("POST /api/orders"); empty before. The
  // registrar keeps the text for as long as the request may be answered.
  std::string_view route;

  std::string_view param(std::string_view name) const;
  std::optional<std::string_view> header(std::string_view name) const { return headers.get(name); }
};

struct Upgrade;  // http/upgrade.hpp

// Where a request's work runs. Inline work runs on the I/O thread that read the request, so
// it must be short: routing, guards, reads of a few rows by key. The others run on their own
// pools, so that no request waits behind them.
enum class Exec {
  Inline,
  Write,     // commits a transaction: queues on the write lock away from the I/O threads
  Read,      // reads whose cost grows with the data: queues, lists, boards, reports
  Blocking,  // hosted-service calls, file copies, long transactions
  Hashing,   // bcrypt
  Printing,  // talking to printers, which may keep a job waiting for seconds
};

// Holds deferred work back until its turn: called once with the work's start, it calls that
// start at once or later, from any thread.
using Gate = std::function<void(std::function<void()> start)>;

struct Deferred;
class OpenFile;  // http/open_file.hpp

// A part of a file sent as a body, read from disk as it is written, so that a large file is
// never held whole in memory.
struct FileBody {
  std::shared_ptr<const OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this part of a file instead of `body`.
  std::optional<FileBody> file;
  // When set, the server writes nothing and hands the connection over (a WebSocket).
  std::shared_ptr<const Upgrade> upgrade;
  // When set, the answer is what this work returns, run on its pool; the rest is unused.
  std::shared_ptr<const Deferred> deferred;

  static Response json(unsigned status, std::string body);
  static Response text(unsigned status, std::string body);
  static Response bytes(unsigned status, std::string content_type, std::string body);
  static Response empty(unsigned status);
  static Response defer(Exec where, std::function<Response()> work, Gate gate = {}, Weight weight = Weight::Light);

  // Applies `change` to the final answer: at once, or after the deferred work.
  void and_then(std::function<void(Response&)> change);
};

struct Deferred {
  Exec where;
  std::function<Response()> work;
  Gate gate;                      // none: the work starts at once
  Weight weight = Weight::Light;  // in its pool's queue and at the write lock
};

// The answer to a HEAD request: the headers and length of the full answer, without its body.
void strip_for_head(Response& response);

}  // namespace zel::http
