#pragma once
// Runs a day of requests through the real server and writes what it answered, announced on a
// staff and a guest WebSocket, printed and stored into a Transcript. Each request moves the
// clock one second first, so that every write of the day has a time of its own.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/event_hub.hpp"
#include "support/printer_stub.hpp"
#include "support/route_walk.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"
#include "support/transcript.hpp"
#include "support/ws_client.hpp"

namespace zel::test {

// Who sends a request, as the transcript names them.
struct Caller {
  std::string name;
  HeaderList headers;
};

class DayRecorder {
 public:
  DayRecorder(TestServer& server, FixedClock& clock, PrinterStub& printer);
  ~DayRecorder();

  // Sends the request of `pattern` with `params` in its ":name" segments, in order, and records
  // it, its reply and the events it announced. A status other than `expected` fails the test.
  // The reply's JSON (null when it has none).
  nlohmann::json send(const Caller& who, const std::string& method, const std::string& pattern,
                      const std::vector<std::string>& params = {},
                      const std::optional<nlohmann::json>& body = std::nullopt, unsigned expected = 200);

  // A line of its own, for a step the day takes outside the API.
  void note(const std::string& text);
  // Follows the staff stream of that session token, and the guest stream of that guest token.
  void watch_staff(const std::string& token);
  void watch_guest(const std::string& guest_token, const std::string& table_id);
  // The guest stream, which the last request ended, closes once it has sent what came before.
  void expect_guest_stream_closed();
  // Records the documents the printer received since the last call; `total` of them by now.
  void record_tickets(std::size_t total);
  // Records every stored row of every table, sorted.
  void record_rows();

  Transcript& transcript() { return transcript_; }
  const std::set<Endpoint>& called() const { return called_; }

 private:
  void record_events();

  TestServer& server_;
  FixedClock& clock_;
  PrinterStub& printer_;
  HttpClient client_;
  Transcript transcript_;
  std::unique_ptr<events::Receiver> receiver_;
  std::optional<WsClient> staff_;
  std::optional<WsClient> guest_;
  std::string guest_table_;
  std::size_t tickets_ = 0;
  std::set<Endpoint> called_;
};

}  // namespace zel::test
