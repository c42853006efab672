/*
 * Builds the status line and header fields in one string and settles how the body's length is
 * announced. It may also empty the response's body and file, so it must run before either is sent.
 */
#include "http/response_head.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace zel::http {

namespace {

// 1xx, 204 and 304 answers end at their head.
bool forbids_body(unsigned status) { return status < 200 || status == 204 || status == 304; }

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

void append_length(std::string& out, std::uint64_t length) {
  // The largest 64-bit length has 20 digits, so the buffer suffices.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  append_field(out, "Content-Length", std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

void write_response_head(std::string& out, Response& response, bool keep_alive, bool head) {
  out.clear();
  out += "HTTP/1.1 ";
  char code[8];
  const auto end = std::to_chars(code, code + sizeof code, response.status).ptr;
  out.append(code, end);
  out += ' ';
  out += boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  out += "\r\n";
  // The answer to HEAD names the length of the answer it stands for (http/message.hpp).
  for (const auto& [name, value] : response.headers) {
    // Outside HEAD a Content-Length set by the handler is dropped, since the real one is appended
    // below and two could disagree.
    if (head || !iequals(name, "content-length")) append_field(out, name, value);
  }
  if (!head) {
    // A 204, for instance, goes out with neither body nor Content-Length.
    if (forbids_body(response.status)) {
      response.body.clear();
      response.file.reset();
    } else {
      append_length(out, response.file ? response.file->length : response.body.size());
    }
  }
  if (!keep_alive) append_field(out, "Connection", "close");
  out += "\r\n";
}

}  // namespace zel::http
