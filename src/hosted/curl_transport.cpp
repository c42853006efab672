#include "hosted/curl_transport.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace zel::hosted {
namespace {

constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

struct Exchange {
  bool head_complete = false;  // the blank line after a final (non-1xx) status line
  long head_status = 0;
  bool body_too_large = false;
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    exchange.head_status = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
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
  if (exchange.body.size() + length > kMaxReplyBytes) {
    exchange.body_too_large = true;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

std::string describe(CURLcode code, const char* buffer) {
  return buffer[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), buffer) : curl_easy_strerror(code);
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

Easy new_easy() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Easy(curl_easy_init(), curl_easy_cleanup);
}

}  // namespace

bool is_loopback_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return false;
  }
  const std::string name = host;
  curl_free(host);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

Reply post_json(const JsonPost& request) {
  auto curl = new_easy();
  if (!curl) throw TransferError(TransferFailure::NoClient, "impossible d'initialiser le client HTTPS");
  HeaderList headers(nullptr, curl_slist_free_all);
  auto add_header = [&](const std::string& line) {
    auto* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw TransferError(TransferFailure::NoClient, "impossible de preparer la requete");
    headers.release();
    headers.reset(grown);
  };
  add_header("Content-Type: application/json");
  add_header("Expect:");  // no "100 Continue" round trip before the body
  for (const auto& line : request.headers) add_header(line);

  Exchange exchange;
  char error[CURL_ERROR_SIZE] = {};
  auto* easy = curl.get();
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, is_loopback_url(request.url) ? "http,https" : "https");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);

  const auto code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    if (!exchange.head_complete) throw TransferError(TransferFailure::NoReply, describe(code, error));
    const auto description =
        exchange.body_too_large ? fmt::format("reponse de plus de {} octets", kMaxReplyBytes) : describe(code, error);
    throw TransferError(TransferFailure::BadBody, description);
  }
  return {exchange.head_status, std::move(exchange.body)};
}

}  // namespace zel::hosted
