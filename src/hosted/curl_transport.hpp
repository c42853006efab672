#pragma once
// One HTTPS exchange with libcurl, as the hosted-service calls need it: HTTPS only, except to
// the loopback address (test stubs); a time limit on the whole request; and the failure told
// apart by whether a reply head had arrived.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::hosted {

enum class TransferFailure {
  NoClient,  // the client could not be set up
  NoReply,   // not sent, or no complete reply head in time
  BadBody,   // a head came, but the body could not be read whole in time
};

struct TransferError : std::runtime_error {
  TransferFailure failure;
  TransferError(TransferFailure f, const std::string& description) : std::runtime_error(description), failure(f) {}
};

struct JsonPost {
  std::string url;
  std::vector<std::string> headers;  // "name: value", beside "Content-Type: application/json"
  std::string body;
  std::chrono::milliseconds timeout;
};

// A PUT whose body is read from an open file, never held in memory.
struct FilePut {
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::FILE* file;                   // read from its current position
  std::uint64_t size;                // the bytes sent
  std::chrono::milliseconds timeout;
};

struct Reply {
  long status = 0;
  std::string body;
};

// Whether the address names this machine's loopback interface.
bool is_loopback_url(const std::string& url);

// Throws TransferError.
Reply post_json(const JsonPost& request);

// Any reply status is returned, with its body. Throws TransferError. Neither the error's text
// nor the body carries the address or its query, which may be a signed credential.
Reply put_file(const FilePut& request);

}  // namespace zel::hosted
