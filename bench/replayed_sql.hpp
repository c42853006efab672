#pragma once
// The SQL one request runs on the server, recorded with its bound values, and replayed
// in-process: a write's baseline that is the same statements without the socket, HTTP, JSON or
// the program's own code around them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::bench {

// A bound value as the engine wrote it into the statement's expanded text.
using BoundValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// One statement as the server started it.
struct RanStatement {
  std::string sql;  // as prepared, with its parameters
  std::vector<BoundValue> values;
  bool on_writer = false;  // on the writers' connection, else on a pooled one
};

// Every statement the pool's connections start while `run` runs, in their order; a trigger's
// own statements are left to the engine. Call it while the pool is otherwise quiet.
std::vector<RanStatement> record_statements(db::Pool& pool, const std::function<void()>& run);

// The statements of one request, replayed on the writers' connection under the write lock, all
// of them (those the server ran on a pooled connection too), each through the connection's
// statement cache as the server runs its own. Values that changed between two recordings of the
// request in a row are made anew at each replay: an id a new one, a time now, and a number one
// more than the previous (an order's number): these continue from `last_number`, read at the
// start of each turn, which gives the number the program gave last.
struct ReplayedStatement;

class SqlReplay {
 public:
  // Which of the request's statements are replayed: all, or the write's own (those the server ran
  // on the writers' connection).
  enum class Kept { All, Write };

  // Records `request` three times (the first to warm the server) and keeps the last two, which
  // must run the same statements.
  SqlReplay(db::Pool& pool, const std::function<void()>& request,
            std::function<std::int64_t(db::Database&)> last_number = {}, Kept kept = Kept::All);
  ~SqlReplay();

  // Before a turn of replays, after other writes of the same kind.
  void start_turn(db::Pool& pool);
  void once(db::Pool& pool, const Clock& clock);

  std::size_t statements() const;
  // Of those, the ones the server ran on a pooled connection.
  std::size_t off_writer() const;

 private:
  std::vector<ReplayedStatement> statements_;
  std::function<std::int64_t(db::Database&)> last_number_;
  std::int64_t recorded_last_ = 0;
  std::int64_t shift_ = 0;  // added to a recorded number at the next replay
};

}  // namespace zel::bench
