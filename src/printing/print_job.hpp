#pragma once
// One print and its row in the log: the printer is read before, the row written after, so no
// connection or write lock is held while a printer is talked to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "db/write.hpp"
#include "printing/network_printer.hpp"
#include "printing/printer.hpp"

namespace zel::printing {

inline constexpr std::string_view kTestPage = "*** TEST ZEL DAVUD ***\nImpression reseau OK\n\n\n";

struct PrintOutcome {
  std::optional<std::string> error;  // the printing error's message: status "echec"
  const char* status() const { return error ? "echec" : "succes"; }
};

struct Destination {
  std::string ip;
  std::uint16_t port = kDefaultPrinterPort;
};

// Where a network printer is reached; none for any other connection, which prints nothing and
// succeeds. ApiError 400 "adresse IP requise" or "port invalide" (outside 1-65535).
std::optional<Destination> network_destination(const Printer& printer);

// Sends `text`, blocking the thread up to the two limits.
PrintOutcome print_to(const Destination& destination, std::string_view text, const PrintLimits& limits = {});

struct PrintJob {
  std::optional<std::string> printer_id{};
  std::string document_type;
  std::optional<std::string> order_id{};
  std::string status{};  // from the outcome, once printed
  std::optional<std::string> error_message{};
  std::optional<std::string> created_by_user_id{};
};

// Inserts the job's row on the write: its new id, or none when the insert was refused
// (logged). Throws db::DbError when the write cannot go on.
std::optional<std::string> insert_print_job(db::Write& write, const Clock& clock, const PrintJob& job);

// "print.job.completed", "print.job.failed" or "print.job.created" by the job's status.
const char* print_job_event(std::string_view status);

}  // namespace zel::printing
