/*
 * Turns a printer row into an address, sends text to it and stores the result. The caller joins
 * the steps: network_destination gives the Destination for print_to, and the status and error of
 * its PrintOutcome go into the PrintJob that insert_print_job writes. No state is kept between
 * calls.
 */
#include "printing/print_job.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::printing {
namespace {

constexpr const char* kInsert =
    "INSERT INTO print_jobs (id, printer_id, document_type, order_id, status, error_message, created_by_user_id, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

std::uint16_t port_of(const Printer& printer) {
  if (!printer.port) return kDefaultPrinterPort;
  // The row holds a 64-bit integer, so the range is checked before the narrowing cast: 65537 would
  // otherwise wrap to port 1.
  if (*printer.port < 1 || *printer.port > 65535) throw ApiError::bad_request("port invalide");
  return static_cast<std::uint16_t>(*printer.port);
}

}  // namespace

std::optional<Destination> network_destination(const Printer& printer) {
  if (printer.connection_type != "network") return std::nullopt;
  if (!printer.ip_address) throw ApiError::bad_request("adresse IP requise");
  return Destination{*printer.ip_address, port_of(printer)};
}

PrintOutcome print_to(const Destination& destination, std::string_view text, const PrintLimits& limits) {
  return {send_to_network_printer(destination.ip, destination.port, text, limits)};
}

std::optional<std::string> insert_print_job(db::Write& write, const Clock& clock, const PrintJob& job) {
  auto id = new_id();
  try {
    db::exec(write.db(), kInsert, id, job.printer_id, job.document_type, job.order_id, job.status, job.error_message,
             job.created_by_user_id, now_rfc3339(clock));
  } catch (const db::DbError& e) {
    // A constraint violation costs the log row alone, and the caller learns of it by the missing
    // id. Other database errors go up to the enclosing write.
    if (!e.is_constraint_violation()) throw;
    logger()->warn("travail d'impression non enregistre ({}): {}", job.document_type, e.what());
    return std::nullopt;
  }
  return id;
}

const char* print_job_event(std::string_view status) {
  if (status == "succes") return "print.job.completed";
  if (status == "echec") return "print.job.failed";
  // Reached by any other status, including the empty default of PrintJob.
  return "print.job.created";
}

}  // namespace zel::printing
