#pragma once
// A small HTTP/1.1 client over a real socket, keeping its connection alive between requests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::test {

struct HttpResponse {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
  std::vector<std::string> header_values(const std::string& name) const;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  // From `source`, a loopback address other than 127.0.0.1 standing for another device.
  explicit HttpClient(std::uint16_t port, std::string source = "127.0.0.1");
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;

  HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                       const HeaderList& headers = {});
  HttpResponse get(const std::string& target, const HeaderList& headers = {}) {
    return request("GET", target, "", headers);
  }
  // POST (or another method) with a JSON body and its content type.
  HttpResponse send_json(const std::string& method, const std::string& target, const std::string& body,
                         HeaderList headers = {});
  HttpResponse send_json(const std::string& method, const std::string& target, const nlohmann::json& body,
                         HeaderList headers = {}) {
    return send_json(method, target, body.dump(), std::move(headers));
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::test
