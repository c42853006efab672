#pragma once
// A network printer on a loopback port: it takes connections and keeps what each one sent.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {

// The command that ends every ticket: a full cut of the paper.
inline const std::string kCut("\x1d\x56\x00", 3);

class PrinterStub {
 public:
  enum class Behaviour {
    Reads,       // reads each connection to its end
    Greets,      // sends a status line first, then reads
    NeverReads,  // accepts and holds the connection unread
    Resets,      // resets the connection once the document has begun
  };

  explicit PrinterStub(Behaviour behaviour = Behaviour::Reads);
  ~PrinterStub();
  PrinterStub(const PrinterStub&) = delete;
  PrinterStub& operator=(const PrinterStub&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes of each finished connection, waiting (bounded) until `n` have finished.
  std::vector<std::string> documents(std::size_t n = 1);

 private:
  void serve();

  Behaviour behaviour_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::string> documents_;
  std::vector<int> held_;
  std::thread thread_;
};

// A loopback listener whose accept queue is full: a new connection attempt is never answered.
class FullBacklog {
 public:
  FullBacklog();
  ~FullBacklog();
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> queued_;
};

}  // namespace zel::test
