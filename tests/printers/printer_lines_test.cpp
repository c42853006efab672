// A printer that never reads holds its own line of jobs and one printing thread, nothing else.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "printers/fixture.hpp"
#include "printing/printer_lines.hpp"
#include "support/printer_stub.hpp"

namespace zel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using Answer = std::future<HttpResponse>;

bool answered(const Answer& answer) { return answer.valid() && answer.wait_for(0s) == std::future_status::ready; }

// The first of the answers to come, within a generous wait.
std::optional<std::size_t> first_answered(const std::vector<Answer>& answers) {
  for (int tries = 0; tries < 6000; ++tries) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answered(answers[i])) return i;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

using HungPrinter = Printers;

TEST_F(HungPrinter, TurnsAwayTheNinthWaitingJobWhileBoardsHealthAndOtherPrintersAreAnswered) {
  std::vector<Answer> jobs;  // before the stub: on the way out the stub goes first and ends them
  auto deaf = std::make_unique<PrinterStub>(PrinterStub::Behaviour::NeverReads);
  PrinterStub bar;
  const auto hung = printer({.name = "Cuisine", .port = deaf->port()});
  const auto other = printer({.name = "Bar", .port = bar.port()});
  const json ticket = {{"printer_id", hung}, {"document_type", "cuisine"}, {"raw_text", std::string(60'000, 'x')}};

  // One prints and eight wait; of ten sent together, one finds the line full.
  const std::size_t sent = 1 + printing::kWaitingPerPrinter + 1;
  for (std::size_t i = 0; i < sent; ++i) {
    jobs.push_back(std::async(std::launch::async, [port = server.port(), ticket, headers = serveur.headers] {
      return HttpClient(port).send_json("POST", "/api/print/jobs", ticket, headers);
    }));
  }
  const auto refused = first_answered(jobs);
  ASSERT_TRUE(refused);
  const auto refusal = jobs[*refused].get();
  EXPECT_EQ(refusal.status, 503u);
  EXPECT_EQ(refusal.body, R"({"error":"imprimante occupee, reessayez"})");
  EXPECT_EQ(post("/api/printers/" + hung + "/test", gerant.headers).body, refusal.body);

  EXPECT_EQ(client.get("/api/tv/kitchen").status, 200u);
  EXPECT_EQ(client.get("/api/dashboard/stock-alerts", gerant.headers).status, 200u);
  EXPECT_EQ(client.get("/api/health").status, 200u);
  const auto printed =
      send("POST", "/api/print/jobs", {{"printer_id", other}, {"document_type", "bar"}, {"raw_text", "1 x The"}},
           serveur.headers);
  EXPECT_EQ(printed.body, R"({"ok":true})");
  EXPECT_EQ(bar.documents(1).size(), 1u);
  std::size_t hanging = 0;
  for (const auto& job : jobs) hanging += job.valid() && !answered(job);
  EXPECT_EQ(hanging, sent - 1);

  deaf.reset();  // the printer goes: the job on it fails or ends, those in line fail to connect
  for (auto& job : jobs) {
    if (!job.valid()) continue;
    const auto status = job.get().status;
    EXPECT_TRUE(status == 200u || status == 400u) << status;
  }
  EXPECT_EQ(count("print_jobs WHERE printer_id = ?", hung), static_cast<std::int64_t>(sent - 1));
  EXPECT_EQ(count("print_jobs WHERE printer_id = ? AND status = 'succes'", other), 1);
}

}  // namespace
}  // namespace zel::test
