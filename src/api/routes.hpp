#pragma once
// The route table: the registration of route handlers, the one place where errors become
// replies, and the reply helpers every module shares.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/request_limits.hpp"
#include "common/api_error.hpp"
#include "common/json_writer.hpp"
#include "db/error.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "http/message.hpp"
#include "http/readers.hpp"
#include "http/record_sample.hpp"
#include "http/reply_buffer.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace zel::orders {
class OrderError;
}

namespace zel::api {

// The reply to a database failure, which keeps the failure for the log of a 500.
struct DbFailure : ApiError {
  DbFailure(ApiError reply, db::DbError failure) : ApiError(std::move(reply)), cause(std::move(failure)) {}
  db::DbError cause;
};
// A database failure: 503 ApiError::disk_full() for a write that found no room, else 500 with
// the engine's text.
DbFailure from_db_error(const db::DbError& e);
// The 400 with its text that some routes give any failure of a step; a write that found no room
// answers as on every route.
ApiError as_bad_request(const std::exception& e);
// 404 for an unknown order, 400 for a refused move or request, 500 for a database failure.
ApiError from_order_error(const orders::OrderError& e);

// {"error": message[, "code": code]} with the error's status.
http::Response error_reply(const ApiError& error);

// 200 with a JSON body; a typed record keeps its field order, a free value sorts its keys.
http::Response json_reply(const nlohmann::ordered_json& value, unsigned status = 200);
http::Response json_reply(const nlohmann::json& value, unsigned status = 200);
// {"ok":true}
http::Response ok_reply();

// A declared record (db/record.hpp), or one with `void write(JsonWriter&) const`.
template <class Record>
void write_record(JsonWriter& out, const Record& record) {
  if constexpr (db::Declared<Record>) {
    db::write_json(out, record);
  } else {
    record.write(out);
  }
}

// Records as one JSON array.
template <class Record>
void write_list(JsonWriter& out, const std::vector<Record>& records) {
  out.begin_array();
  for (const auto& record : records) write_record(out, record);
  out.end_array();
}

// The size of a route's last reply, so that the next one is reserved once instead of being
// copied as it grows: a long list is written in a few hundred kilobytes.
class ReplySize {
 public:
  std::string buffer() const { return http::take_reply_buffer(last_.load(std::memory_order_relaxed)); }
  void remember(std::size_t size) { last_.store(size, std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> last_{0};
};

template <class Record>
http::Response record_reply(const Record& record) {
  std::string body;
  JsonWriter out(body);
  write_record(out, record);
  return http::Response::json(200, std::move(body));
}

template <class Record>
http::Response list_reply(const std::vector<Record>& records) {
  static ReplySize last_size;
  auto body = last_size.buffer();
  JsonWriter out(body);
  write_list(out, records);
  last_size.remember(body.size());
  return http::Response::json(200, std::move(body));
}

// One writing statement and what `announce` publishes of it, sent once it has committed.
template <class Announce, class... Args>
void exec_write_announced(const AppState& state, const Announce& announce, const char* sql, const Args&... args) {
  db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), sql, args...);
    events::Announcer announcer(write, *state.events);
    announce(announcer);
  });
}

using Handler = std::function<http::Response(const AppState&, http::Request&)>;

using http::Exec;

// A handler that reads a record before anything else runs, with the record's sample: the route
// table keeps it beside the route (http::RouteEntry::reads), where tests find every route's texts.
struct RecordHandler {
  Handler handler;
  http::RecordDescription reads = nullptr;
};

// Registers handlers on the router; each gets the shared state, and every ApiError or
// database failure it throws becomes its reply here, in one place. Every 500 leaves one log
// line with the route and the text: a warning when the engine's own checks refused a write (a
// constraint), an error for any other failure.
//
// Each route names where its handler runs (http::Exec). Reads run inline by default; those
// whose cost grows with the data (lists, queues, boards, reports) say Exec::Read. The other
// methods commit a transaction as a rule and go to the writers' pool, so that a queue on the
// write lock never holds the I/O threads; a request whose body passes a few kilobytes (an order
// of many lines) is heavy work there, which light writes pass (common/work_weight.hpp). Routes
// that hash passwords, call the hosted service or copy files say so.
class Routes {
 public:
  Routes(http::Router& router, AppState state);

  void get(std::string_view path, Handler handler, Exec exec = Exec::Inline) {
    add("GET", path, {std::move(handler), nullptr}, exec);
  }
  void get(std::string_view path, RecordHandler handler, Exec exec = Exec::Inline) {
    add("GET", path, std::move(handler), exec);
  }
  void post(std::string_view path, Handler handler, Exec exec = Exec::Write) {
    add("POST", path, {std::move(handler), nullptr}, exec);
  }
  void post(std::string_view path, RecordHandler handler, Exec exec = Exec::Write) {
    add("POST", path, std::move(handler), exec);
  }
  void patch(std::string_view path, Handler handler, Exec exec = Exec::Write) {
    add("PATCH", path, {std::move(handler), nullptr}, exec);
  }
  void patch(std::string_view path, RecordHandler handler, Exec exec = Exec::Write) {
    add("PATCH", path, std::move(handler), exec);
  }
  void del(std::string_view path, Handler handler, Exec exec = Exec::Write) {
    add("DELETE", path, {std::move(handler), nullptr}, exec);
  }
  void del(std::string_view path, RecordHandler handler, Exec exec = Exec::Write) {
    add("DELETE", path, std::move(handler), exec);
  }

  const AppState& state() const { return *state_; }

 private:
  void add(std::string method, std::string_view path, RecordHandler handler, Exec exec);

  http::Router& router_;
  std::shared_ptr<const AppState> state_;
};

namespace detail {

// The texts of a request's record within their bounds; an update's against the row it names.
template <class Record>
void check_request_texts(const AppState& state, const http::Request& request, const Record& record) {
  if constexpr (Record::record.stored_table.empty()) {
    check_texts(record);
  } else {
    check_texts(record, *state.pool, request.param("id"));
  }
}

// The guard, then the texts, then the handler, given what the guard returned, if anything: a
// caller without rights learns nothing of the bounds, and no route can leave its texts unchecked.
template <class Record, class Guard, class Fn>
http::Response guarded(const AppState& state, http::Request& request, Record record, const Guard& guard, const Fn& fn) {
  if constexpr (std::is_void_v<std::invoke_result_t<const Guard&, const AppState&, http::Request&>>) {
    guard(state, request);
    check_request_texts(state, request, record);
    return fn(state, request, std::move(record));
  } else {
    auto guarded_by = guard(state, request);
    check_request_texts(state, request, record);
    return fn(state, request, std::move(record), std::move(guarded_by));
  }
}

// A route that anyone may call: no guard comes first.
inline void no_guard(const AppState&, http::Request&) {}

}  // namespace detail

// A handler that reads its JSON body into Dto before anything else runs; the route table then
// runs `guard(state, request)` and checks the body's texts before `fn(state, request, dto[, what
// the guard returned])`.
template <class Dto, class Guard, class Fn>
RecordHandler with_body(Guard guard, Fn fn) {
  return {[guard = std::move(guard), fn = std::move(fn)](const AppState& state, http::Request& request) {
            return detail::guarded(state, request, http::read_json_body<Dto>(request), guard, fn);
          },
          &http::describe_record<Dto, http::RecordSample::Source::Body>};
}
// The same for a route that anyone may call.
template <class Dto, class Fn>
RecordHandler with_body(Fn fn) {
  return with_body<Dto>(&detail::no_guard, std::move(fn));
}

// The same for a query string read into Query.
template <class Query, class Guard, class Fn>
RecordHandler with_query(Guard guard, Fn fn) {
  return {[guard = std::move(guard), fn = std::move(fn)](const AppState& state, http::Request& request) {
            return detail::guarded(state, request, http::read_query<Query>(request), guard, fn);
          },
          &http::describe_record<Query, http::RecordSample::Source::Query>};
}
template <class Query, class Fn>
RecordHandler with_query(Fn fn) {
  return with_query<Query>(&detail::no_guard, std::move(fn));
}

// Work an inline handler hands to a pool once its cheap checks passed, when its gate lets it go;
// what it throws becomes its reply as a handler's does. It keeps its own copies of the state and
// the request.
http::Response defer_to(Exec where, const AppState& state, const http::Request& request, Handler work,
                        http::Gate gate = {});

}  // namespace zel::api
