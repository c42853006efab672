/*
 * Sends one JSON POST or one file PUT through a fresh libcurl handle and turns the outcome into a
 * Reply or a TransferError. Both calls build a header list, let prepare() set the shared options,
 * add their own body options and pass the result of easy_perform to finish(). During the transfer
 * the callbacks fill an Exchange on the caller's stack, which finish() then reads. The request,
 * header list, error buffer and Exchange must therefore stay alive until easy_perform returns.
 */
#include "hosted/curl_transport.hpp"

#include <curl/curl.h>

#include <charconv>
#include <initializer_list>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "hosted/curl_handle.hpp"

namespace zel::hosted {
namespace {

constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

struct Exchange {
  bool head_complete = false;  // the blank line after a final (non-1xx) status line
  // Zero until a status line is read; a later one replaces it, so 100 followed by 200 leaves 200.
  long head_status = 0;
  bool body_too_large = false;
  std::string body;
};

// libcurl passes one header line per call, and a return value other than the line's length would
// abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    exchange.head_status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      // Reads just the three characters after the space: in "HTTP/1.1 200 OK" the space is at 8,
      // so 9 to 11 give 200. Text that is not a number leaves the 0 set above.
      std::from_chars(line.data() + space + 1, line.data() + space + 4, exchange.head_status);
    }
  } else if ((line == "\r\n" || line == "\n") && exchange.head_status >= 200) {
    exchange.head_complete = true;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // Checked before appending, so the body never exceeds 4194304 bytes; exactly that many still
  // pass. Returning 0 makes libcurl fail with a write error, and the flag lets finish() name the
  // real cause.
  if (exchange.body.size() + length > kMaxReplyBytes) {
    exchange.body_too_large = true;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The options both exchanges share; the headers and the exchange outlive the transfer.
void prepare(CURL* easy, const std::string& url, curl_slist* headers, std::chrono::milliseconds timeout, char* error,
             Exchange& exchange) {
  const auto& c = curl();
  c.easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Plain HTTP is allowed to loopback only; elsewhere libcurl refuses an "http" address before
  // sending.
  c.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, is_loopback_url(url) ? "http,https" : "https");
  // Loopback requests go direct even when the environment configures a proxy.
  c.easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  c.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  c.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  c.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  c.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  c.easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  c.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  c.easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
}

HeaderList header_list(std::initializer_list<std::string> fixed, const std::vector<std::string>& extra) {
  const auto& c = curl();
  HeaderList headers(nullptr, c.slist_free_all);
  auto add = [&](const std::string& line) {
    // The append copies the line and returns the list's head, or null with the old list intact,
    // which HeaderList then frees during the throw.
    auto* grown = c.slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw TransferError(TransferFailure::NoClient, "impossible de preparer la requete");
    // The new head may be the pointer already owned, so ownership is let go first; reset() alone
    // would free the list just extended.
    headers.release();
    headers.reset(grown);
  };
  for (const auto& line : fixed) add(line);
  for (const auto& line : extra) add(line);
  return headers;
}

// The reply once the transfer ended; TransferError told apart by whether a reply head came.
Reply finish(CURLcode code, const char* error, Exchange& exchange) {
  // An HTTP error status is no libcurl failure here: a 404 or 500 read whole is returned as a
  // Reply.
  if (code != CURLE_OK) {
    if (!exchange.head_complete) throw TransferError(TransferFailure::NoReply, describe_failure(code, error));
    const auto description = exchange.body_too_large ? fmt::format("reponse de plus de {} octets", kMaxReplyBytes)
                                                     : describe_failure(code, error);
    throw TransferError(TransferFailure::BadBody, description);
  }
  return {exchange.head_status, std::move(exchange.body)};
}

std::size_t read_file(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* file = static_cast<std::FILE*>(user);
  const auto n = std::fread(buffer, 1, size * count, file);
  // Zero alone means end of file, so a read error needs the abort code, or the upload would seem
  // to have ended normally.
  return n == 0 && std::ferror(file) ? CURL_READFUNC_ABORT : n;
}

void erase_all(std::string& text, const std::string& secret) {
  // An empty string is found at every position and erasing it removes nothing, so the loop would
  // never end.
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) text.erase(at, secret.size());
}

// The address, and its query alone (where a signature travels), taken out of a text.
std::string without_address(std::string text, const std::string& url) {
  // The whole address goes first: with its query already removed, it would no longer match and the
  // rest would stay in the text.
  erase_all(text, url);
  if (const auto query = url.find('?'); query != std::string::npos) erase_all(text, url.substr(query + 1));
  return text;
}

}  // namespace

bool is_loopback_url(const std::string& url) {
  const auto& c = curl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(c.url(), c.url_cleanup);
  char* host = nullptr;
  // An address libcurl cannot parse counts as not loopback, which leaves it HTTPS only.
  if (!parsed || c.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      c.url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const std::string name = host;
  c.free(host);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

Reply post_json(const JsonPost& request) {
  const auto& c = curl();
  const auto handle = new_easy<TransferError>(TransferFailure::NoReply, TransferFailure::NoClient);
  // No "100 Continue" round trip before the body.
  const auto headers = header_list({"Content-Type: application/json", "Expect:"}, request.headers);
  Exchange exchange;
  char error[CURL_ERROR_SIZE] = {};
  auto* easy = handle.get();
  prepare(easy, request.url, headers.get(), request.timeout, error, exchange);
  c.easy_setopt(easy, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body; the explicit size below lets the body
  // contain zero bytes.
  c.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  c.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  return finish(c.easy_perform(easy), error, exchange);
}

Reply put_file(const FilePut& request) {
  const auto& c = curl();
  const auto handle = new_easy<TransferError>(TransferFailure::NoReply, TransferFailure::NoClient);
  // A header name with nothing after the colon removes the one libcurl would add, so the upload
  // does not wait for a "100 Continue".
  const auto headers = header_list({"Expect:"}, request.headers);
  Exchange exchange;
  char error[CURL_ERROR_SIZE] = {};
  auto* easy = handle.get();
  prepare(easy, request.url, headers.get(), request.timeout, error, exchange);
  c.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  c.easy_setopt(easy, CURLOPT_READFUNCTION, read_file);
  c.easy_setopt(easy, CURLOPT_READDATA, request.file);
  c.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.size));
  try {
    auto reply = finish(c.easy_perform(easy), error, exchange);
    reply.body = without_address(std::move(reply.body), request.url);
    return reply;
  } catch (const TransferError& e) {
    // Rethrown with the same failure kind, so only the text changes for the caller.
    throw TransferError(e.failure, without_address(e.what(), request.url));
  }
}

}  // namespace zel::hosted
