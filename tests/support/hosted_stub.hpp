#pragma once
// A local stand-in for the maker's hosted service: plain HTTP on a loopback port, replies
// scripted per path, every request recorded. A reply may also never come, or stop after
// its head.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

struct StubReply {
  enum class Mode {
    Answer,         // status and body
    NeverAnswer,    // reads the request, then holds the connection silently
    HeadThenStall,  // sends the status line and headers announcing a body that never comes
  };
  unsigned status = 200;
  std::string body;
  Mode mode = Mode::Answer;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;  // any letter case
};

class HostedStub {
 public:
  HostedStub();
  ~HostedStub();
  HostedStub(const HostedStub&) = delete;
  HostedStub& operator=(const HostedStub&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // The reply to every later request for this path ("/functions/v1/…"); other paths get 404.
  void on(const std::string& path, StubReply reply);
  std::vector<RecordedRequest> requests() const;

  // Points a data folder's configuration at this stub.
  void configure(const std::filesystem::path& data_dir, const std::string& api_key = "cle-publique-de-test") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::test
