/*
 * Stores routes in a tree with one level per path segment and dispatches requests through it.
 * add() grows the tree, and match() walks it with the raw segments of the request path. answer()
 * then picks the endpoint by method, decodes the captured parameters and runs the handler. Routes
 * are matched first and methods second, so a known path with a wrong method gets 405 and not the
 * fallback.
 */
#include "http/router.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "common/utf8.hpp"
#include "http/percent_decoding.hpp"
#include "http/readers.hpp"

namespace zel::http {

// One position in the tree. It has a single parameter child, so patterns that share a prefix must
// agree on that parameter's name.
struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> parameter;
  std::string parameter_name;
  std::vector<std::pair<std::string, Handler>> endpoints;  // in registration order
};

namespace {

// Empty segments are kept: "/" gives one empty segment and "/a/" gives "a" and "", so a trailing
// slash makes a different path. Text without a leading slash gives none.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A path segment, percent-decoded; its bytes must then be UTF-8.
std::string decoded_segment(std::string_view segment) {
  auto out = percent_decode(segment);
  if (!is_valid_utf8(out)) throw Rejection(400, "Invalid URL: Cannot parse percent-encoded text as UTF-8");
  return out;
}

// GET and POST endpoints give "GET,HEAD,POST".
std::string allow_header(const std::vector<std::pair<std::string, Handler>>& endpoints) {
  std::string allow;
  auto append = [&](std::string_view method) {
    if (!allow.empty()) allow += ',';
    allow += method;
  };
  for (const auto& [method, handler] : endpoints) {
    append(method);
    if (method == "GET") append("HEAD");
  }
  return allow;
}

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
// Defined here because destroying root_ needs the complete Node, which the header only declares.
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;

void Router::add(std::string method, std::string_view pattern, Handler handler, RecordDescription reads) {
  Node* node = root_.get();
  for (const auto segment : split_path(pattern)) {
    if (segment.starts_with(':')) {
      if (!node->parameter) {
        node->parameter = std::make_unique<Node>();
        node->parameter_name = std::string(segment.substr(1));
      } else if (node->parameter_name != segment.substr(1)) {
        throw std::logic_error(fmt::format("conflicting parameter names at {}", pattern));
      }
      node = node->parameter.get();
    } else {
      auto& child = node->literals[std::string(segment)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  for (const auto& [existing, h] : node->endpoints) {
    if (existing == method) throw std::logic_error(fmt::format("{} {} registered twice", method, pattern));
  }
  // The method is copied here because routes_ takes it by move next.
  node->endpoints.emplace_back(method, std::move(handler));
  routes_.push_back({std::move(method), std::string(pattern), reads});
}

// Depth-first with backtracking. Given "/items/new" and "/items/:id/notes", the path
// "/items/new/notes" first follows the literal "new", finds no "notes" there, and then matches
// with id = "new". `params` holds only the captures of the branch being tried.
const Router::Node* Router::match(const Node& node, const std::vector<std::string_view>& segments, std::size_t index,
                                  std::vector<std::pair<std::string, std::string>>& params) const {
  if (index == segments.size()) return node.endpoints.empty() ? nullptr : &node;
  const auto segment = segments[index];
  if (const auto it = node.literals.find(segment); it != node.literals.end()) {
    if (const auto* found = match(*it->second, segments, index + 1, params)) return found;
  }
  // A parameter needs text: "/items/" does not match "/items/:id".
  if (node.parameter && !segment.empty()) {
    params.emplace_back(node.parameter_name, std::string(segment));
    if (const auto* found = match(*node.parameter, segments, index + 1, params)) return found;
    // Drops the capture of the failed branch, which would otherwise reach the handler.
    params.pop_back();
  }
  return nullptr;
}

Response Router::dispatch(Request& request) const {
  auto response = answer(request);
  if (request.method == "HEAD") response.and_then(strip_for_head);
  return response;
}

Response Router::answer(Request& request) const {
  std::vector<std::pair<std::string, std::string>> raw_params;
  const Node* node = match(*root_, split_path(request.path), 0, raw_params);
  if (node == nullptr) return fallback_ ? fallback_(request) : Response::empty(404);

  const std::string_view wanted = request.method == "HEAD" ? "GET" : std::string_view(request.method);
  for (const auto& [method, handler] : node->endpoints) {
    if (method != wanted) continue;
    // Decoding sits inside the try, so a parameter that is not UTF-8 becomes a 400 answer just
    // like a handler's own Rejection. Other exceptions pass through to the caller.
    try {
      request.params.clear();
      // Decoded only after the split, so an encoded slash stays within its parameter.
      for (auto& [name, raw] : raw_params) request.params.emplace_back(name, decoded_segment(raw));
      return handler(request);
    } catch (const Rejection& rejection) {
      return rejection.response();
    }
  }
  auto response = Response::empty(405);
  response.headers.add("allow", allow_header(node->endpoints));
  return response;
}

}  // namespace zel::http
