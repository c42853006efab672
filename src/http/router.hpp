#pragma once
// Path patterns with ":name" segments. A literal segment wins over a parameter for the same
// text, even when its route lacks the request's method; a GET route also answers HEAD.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "http/record_sample.hpp"

namespace zel::http {

using Handler = std::function<Response(Request&)>;

struct RouteEntry {
  std::string method;
  std::string pattern;
  RecordDescription reads = nullptr;  // the record the route reads first, if any
};

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;

  // Throws std::logic_error when the method is already registered on the pattern. `reads`
  // describes the record the handler reads first, for routes() only.
  void add(std::string method, std::string_view pattern, Handler handler, RecordDescription reads = nullptr);
  // Answers every request whose path matches no pattern, whatever its method.
  void fallback(Handler handler) { fallback_ = std::move(handler); }

  // Runs the matching handler, the 405 answer or the fallback; a HEAD answer loses its body.
  Response dispatch(Request& request) const;

  // Every registered (method, pattern) with what it reads, in registration order.
  const std::vector<RouteEntry>& routes() const { return routes_; }

 private:
  struct Node;
  Response answer(Request& request) const;
  const Node* match(const Node& node, const std::vector<std::string_view>& segments, std::size_t index,
                    std::vector<std::pair<std::string, std::string>>& params) const;

  std::unique_ptr<Node> root_;
  Handler fallback_;
  std::vector<RouteEntry> routes_;
};

}  // namespace zel::http
