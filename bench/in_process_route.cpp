/*
 * Builds one GET request up front and replays it through a router of its own, running deferred
 * work until a final response comes back.
 */
#include "in_process_route.hpp"

#include <stdexcept>

#include "api/route_table.hpp"
#include "http/reply_buffer.hpp"

namespace zel::bench {

InProcessRoute::InProcessRoute(const AppState& state, const std::string& target, const test::HeaderList& headers)
    : router_(api::build_router(state)) {
  request_.method = "GET";
  // With no '?', the whole target is the path and the query keeps its default.
  const auto question = target.find('?');
  request_.path = target.substr(0, question);
  if (question != std::string::npos) request_.query = target.substr(question + 1);
  request_.remote_ip = "127.0.0.1";
  for (const auto& [name, value] : headers) request_.headers.add(name, value);
}

void InProcessRoute::answer() const {
  // A fresh copy for each dispatch, so what a handler changes in it never reaches the next call.
  auto request = request_;
  auto response = router_.dispatch(request);
  while (response.deferred) response = response.deferred->work();
  if (response.status != 200) throw std::runtime_error("the route refused: " + std::to_string(response.status));
  // As the server does once the answer is written.
  http::give_back_reply_buffer(std::move(response.body));
}

}  // namespace zel::bench
