/*
 * Holds the working parts of requests and answers: header lookup and replacement, route
 * parameters, and the builders of a Response. Headers sit in a plain list searched from the front,
 * and the name comparison is shared by lookup and removal. A Response is either final or carries
 * deferred work, and changes made to it later have to reach the final one.
 */
#include "http/message.hpp"

#include <algorithm>
#include <stdexcept>

namespace zel::http {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. Only
// A to Z are folded, so 'A' (65) matches 'a' (97), while bytes outside ASCII must be identical.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Drops every field of that name, repeated ones included, and the new one goes to the end of the
// order.
void Headers::set(std::string_view name, std::string value) {
  remove(name);
  add(std::string(name), std::move(value));
}

// The first match wins. The view points into the stored field, so it must not be used after the
// headers change.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) out.emplace_back(v);
  }
  return out;
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& field) { return iequals(field.first, name); });
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    if (n == name) return v;
  }
  throw std::logic_error("route has no such parameter");
}

Response Response::json(unsigned status, std::string body) {
  return bytes(status, "application/json", std::move(body));
}

Response Response::text(unsigned status, std::string body) {
  return bytes(status, "text/plain; charset=utf-8", std::move(body));
}

Response Response::bytes(unsigned status, std::string content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.add("content-type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

Response Response::empty(unsigned status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::defer(Exec where, std::function<Response()> work, Gate gate, Weight weight) {
  Response r;
  r.deferred = std::make_shared<const Deferred>(Deferred{where, std::move(work), std::move(gate), weight});
  return r;
}

void Response::and_then(std::function<void(Response&)> change) {
  if (!deferred) return change(*this);
  // The new work holds the old one by pointer: copying it would copy the request it carries.
  deferred = std::make_shared<const Deferred>(Deferred{deferred->where,
                                                       [inner = deferred, change = std::move(change)] {
                                                         auto response = inner->work();
                                                         // The work may itself return a deferred answer, so
                                                         // the change is handed on through and_then until it
                                                         // meets a final one.
                                                         response.and_then(change);
                                                         return response;
                                                       },
                                                       deferred->gate, deferred->weight});
}

void strip_for_head(Response& response) {
  const std::uint64_t length = response.file ? response.file->length : response.body.size();
  // An empty answer keeps a length it already declares: with "content-length: 5120" and no body,
  // 5120 stays, while a 12-byte body always sets 12.
  if (length != 0 || !response.headers.get("content-length")) {
    response.headers.set("content-length", std::to_string(length));
  }
  response.body.clear();
  response.file.reset();
}

}  // namespace zel::http
