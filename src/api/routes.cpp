#include "api/routes.hpp"

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "orders/order_error.hpp"

namespace zel::api {

DbFailure from_db_error(const db::DbError& e) {
  if (e.sync_failed()) return {ApiError::disk_write_failed(), e};
  if (e.cannot_write()) return {ApiError::disk_full(), e};
  return {ApiError(500, e.what()), e};
}

ApiError as_bad_request(const std::exception& e) {
  if (const auto* db_error = dynamic_cast<const db::DbError*>(&e)) {
    if (db_error->sync_failed() || db_error->cannot_write()) return from_db_error(*db_error);
  }
  return ApiError::bad_request(e.what());
}

ApiError from_order_error(const orders::OrderError& e) {
  using Kind = orders::OrderError::Kind;
  switch (e.kind()) {
    case Kind::NotFound:
      return ApiError::not_found("commande");
    case Kind::InvalidTransition:
    case Kind::Invalid:
      return ApiError::bad_request(e.message());
    case Kind::Db:
      break;
  }
  return from_db_error(*e.db_error());
}

http::Response error_reply(const ApiError& error) {
  std::string body;
  JsonWriter out(body);
  out.begin_object().field("error", error.message);
  if (error.code) out.field("code", *error.code);
  out.end_object();
  return http::Response::json(error.status, std::move(body));
}

namespace {

template <class J>
http::Response buffered_json_reply(const J& value, unsigned status) {
  auto body = http::take_reply_buffer(0);
  JsonWriter(body).value(value);
  return http::Response::json(status, std::move(body));
}

}  // namespace

http::Response json_reply(const nlohmann::ordered_json& value, unsigned status) {
  return buffered_json_reply(value, status);
}

http::Response json_reply(const nlohmann::json& value, unsigned status) { return buffered_json_reply(value, status); }

http::Response ok_reply() { return http::Response::json(200, R"({"ok":true})"); }

Routes::Routes(http::Router& router, AppState state)
    : router_(router), state_(std::make_shared<const AppState>(std::move(state))) {}

namespace {

// One line per 500, at a level that tells the request's refusals from the server's failures,
// within the route's budget of lines.
void log_failure(const AppState& state, const http::Request& request, const ApiError& error, const db::DbError* cause) {
  auto& budget = *state.route_failures;
  const auto turn = budget.take(request.route, state.clock->now());
  const auto log = logger();
  if (turn.held_back > 0) {
    log->warn("{}: {} autres echecs non journalises (au plus {} lignes par minute)", request.route, turn.held_back,
              budget.lines());
  }
  if (!turn.write) return;
  if (cause != nullptr && cause->is_refusal()) {
    log->warn("{} {}: refusee par la base de donnees: {}", request.method, request.path, error.message);
  } else {
    log->error("{} {}: {}", request.method, request.path, error.message);
  }
}

http::Response logged_reply(const AppState& state, const http::Request& request, const ApiError& error,
                            const db::DbError* cause) {
  if (error.status == 500) log_failure(state, request, error, cause);
  return error_reply(error);
}

// The handler's answer, with every ApiError and database failure it throws turned into it.
http::Response answer(const AppState& state, const Handler& handler, http::Request& request) {
  try {
    return handler(state, request);
  } catch (const ApiError& e) {
    const auto* failure = dynamic_cast<const DbFailure*>(&e);
    return logged_reply(state, request, e, failure != nullptr ? &failure->cause : nullptr);
  } catch (const db::DbError& e) {
    return logged_reply(state, request, from_db_error(e), &e);
  } catch (const orders::OrderError& e) {
    return logged_reply(state, request, from_order_error(e), e.db_error() ? &*e.db_error() : nullptr);
  } catch (const http::Rejection& rejection) {
    return rejection.response();
  } catch (const std::exception& e) {
    return logged_reply(state, request, ApiError(500, e.what()), nullptr);
  }
}

// A request's body stands for what its work writes (an order's lines, with their options and
// notes): past a few kilobytes, an order of some tens of lines, it is heavy work, which the light
// writes of other devices pass where writes wait.
constexpr std::size_t kLargestLightBody = 4 * 1024;

Weight weight_of(const http::Request& request) {
  return request.body.size() > kLargestLightBody ? Weight::Heavy : Weight::Light;
}

}  // namespace

http::Response defer_to(Exec where, const AppState& state, const http::Request& request, Handler work,
                        http::Gate gate) {
  return http::Response::defer(
      where,
      [state, request = http::Request(request), work = std::move(work)]() mutable {
        return answer(state, work, request);
      },
      std::move(gate), weight_of(request));
}

void Routes::add(std::string method, std::string_view path, RecordHandler handler, Exec exec) {
  auto shared = std::make_shared<const Handler>(std::move(handler.handler));
  const auto reads = handler.reads;
  // Kept by the budget, which every copy of the state keeps: deferred work may outlive the router.
  const auto route = state_->route_failures->source(fmt::format("{} {}", method, path));
  if (exec == Exec::Inline) {
    return router_.add(
        std::move(method), path,
        [state = state_, shared, route](http::Request& request) {
          request.route = route;
          return answer(*state, *shared, request);
        },
        reads);
  }
  router_.add(
      std::move(method), path,
      [state = state_, shared, exec, route](http::Request& request) {
        request.route = route;
        // The work outlives this call, so it takes its own copy of the request.
        return http::Response::defer(
            exec, [state, shared, request]() mutable { return answer(*state, *shared, request); }, {},
            weight_of(request));
      },
      reads);
}

}  // namespace zel::api
