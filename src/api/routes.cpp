#include "api/routes.hpp"

#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "orders/order_error.hpp"

namespace zel::api {

ApiError from_db_error(const db::DbError& e) {
  if (e.sync_failed()) return ApiError::disk_write_failed();
  if (e.cannot_write()) return ApiError::disk_full();
  return {500, e.what()};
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

// The handler's answer, with every ApiError and database failure it throws turned into it.
http::Response answer(const AppState& state, const Handler& handler, http::Request& request) {
  try {
    return handler(state, request);
  } catch (const ApiError& e) {
    return error_reply(e);
  } catch (const db::DbError& e) {
    return error_reply(from_db_error(e));
  } catch (const orders::OrderError& e) {
    return error_reply(from_order_error(e));
  } catch (const http::Rejection& rejection) {
    return rejection.response();
  } catch (const std::exception& e) {
    logger()->error("{} {}: {}", request.method, request.path, e.what());
    return error_reply(ApiError(500, e.what()));
  }
}

}  // namespace

http::Response defer_to(Exec where, const AppState& state, const http::Request& request, Handler work,
                        http::Gate gate) {
  return http::Response::defer(
      where,
      [state, request = http::Request(request), work = std::move(work)]() mutable {
        return answer(state, work, request);
      },
      std::move(gate));
}

void Routes::add(std::string method, std::string_view path, Handler handler, Exec exec) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  if (exec == Exec::Inline) {
    return router_.add(std::move(method), path,
                       [state = state_, shared](http::Request& request) { return answer(*state, *shared, request); });
  }
  router_.add(std::move(method), path, [state = state_, shared, exec](http::Request& request) {
    // The work outlives this call, so it takes its own copy of the request.
    return http::Response::defer(exec, [state, shared, request]() mutable { return answer(*state, *shared, request); });
  });
}

}  // namespace zel::api
