// Printing: the discovery of installed printers, the test page, the print jobs and their log.
// A print reads its printer where the request arrives, prints on the printing pool in that
// printer's line with no connection held, then records its outcome on the writers' pool in one
// short transaction: a printer that keeps a job for seconds holds its own line and one printing
// thread, nothing else.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "api/printers/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "platform/system_printers.hpp"
#include "printing/print_job.hpp"

namespace zel::api {
namespace {

using printing::Printer;
using printing::PrintJob;

constexpr const char* kPrinterBusy = "imprimante occupee, reessayez";

constexpr const char* kLog = "SELECT * FROM print_jobs ORDER BY created_at DESC LIMIT 200";
constexpr const char* kSetPrintJobStatus = "UPDATE printers SET status = ?, updated_at = ? WHERE id = ?";

struct CreatePrintJobDto {
  std::optional<std::string> printer_id;
  std::string document_type;
  std::optional<std::string> order_id;
  std::string raw_text;

  static constexpr auto record =
      http::record("CreatePrintJobDto", http::member("printer_id", &CreatePrintJobDto::printer_id).at_most(kMaxIdText),
                   http::member("document_type", &CreatePrintJobDto::document_type).at_most(kMaxIdText),
                   http::member("order_id", &CreatePrintJobDto::order_id).at_most(kMaxIdText),
                   http::member("raw_text", &CreatePrintJobDto::raw_text).at_most(kMaxPrintedText).or_default());
};

struct LoggedJob {
  std::string id;
  std::optional<std::string> printer_id;
  std::string document_type;
  std::optional<std::string> order_id;
  std::string status;
  std::optional<std::string> error_message;
  std::optional<std::string> created_by_user_id;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &LoggedJob::id), db::field("printer_id", &LoggedJob::printer_id),
      db::field("document_type", &LoggedJob::document_type), db::field("order_id", &LoggedJob::order_id),
      db::field("status", &LoggedJob::status), db::field("error_message", &LoggedJob::error_message),
      db::field("created_by_user_id", &LoggedJob::created_by_user_id), db::field("created_at", &LoggedJob::created_at));
};

Printer registered_printer(const AppState& state, const std::string& id) {
  std::optional<Printer> printer;
  {
    auto connection = state.pool->acquire();
    printer = printing::find_printer(connection.db(), id);
  }
  if (!printer) throw ApiError::not_found("imprimante");
  return std::move(*printer);
}

// The job's row with the print's outcome, in one write after what `first` writes, then its event
// when the row was stored; a failed print is answered 400.
http::Response finish(const AppState& state, PrintJob job, const printing::PrintOutcome& outcome,
                      const std::function<void(db::Database&)>& first = {}) {
  db::write(*state.pool, [&](db::Write& write) {
    if (first) first(write.db());
    job.status = outcome.status();
    job.error_message = outcome.error;
    const auto id = printing::insert_print_job(write, *state.clock, job);
    if (id) {
      events::Announcer(write, *state.events)
          .publish(events::Event::make(printing::print_job_event(job.status),
                                       {{"job_id", *id}, {"document_type", job.document_type}}));
    }
  });
  if (outcome.error) throw ApiError::bad_request(*outcome.error);
  return ok_reply();
}

// Writes a print's outcome and answers.
using RecordOutcome = std::function<http::Response(const AppState&, const printing::PrintOutcome&)>;

http::Response record_on_writers(const AppState& state, const http::Request& request, RecordOutcome record,
                                 printing::PrintOutcome outcome) {
  return defer_to(Exec::Write, state, request,
                  [record = std::move(record), outcome = std::move(outcome)](const AppState& shared, http::Request&) {
                    return record(shared, outcome);
                  });
}

// Sends `text` in the printer's turn, then records; a printer the server does not send to is
// recorded at once as printed. 503 when the printer's line is full.
http::Response print_then_record(const AppState& state, const http::Request& request, const Printer& printer,
                                 std::string text, RecordOutcome record) {
  const auto destination = printing::network_destination(printer);
  if (!destination) return record_on_writers(state, request, std::move(record), {});
  auto place = state.printer_lines->take(printer.id);
  if (!place) throw ApiError(503, kPrinterBusy);
  return defer_to(
      Exec::Printing, state, request,
      [destination = *destination, text = std::move(text), place, record = std::move(record)](const AppState& shared,
                                                                                              http::Request& deferred) {
        auto outcome = printing::print_to(destination, text);
        place->done();
        return record_on_writers(shared, deferred, record, std::move(outcome));
      },
      [place](std::function<void()> start) { place->wait_turn(std::move(start)); });
}

http::Response test_printer(const AppState& state, http::Request& request) {
  const auto caller = require_printers_manage(state, request);
  const auto printer = registered_printer(state, std::string(request.param("id")));
  const PrintJob job{.printer_id = printer.id, .document_type = "test", .created_by_user_id = caller.sub};
  return print_then_record(state, request, printer, std::string(printing::kTestPage),
                           [job](const AppState& shared, const printing::PrintOutcome& outcome) {
                             return finish(shared, job, outcome, [&](db::Database& db) {
                               db::exec(db, kSetPrintJobStatus, outcome.error ? "erreur" : "ok",
                                        now_rfc3339(*shared.clock), *job.printer_id);
                             });
                           });
}

http::Response create_print_job(const AppState& state, http::Request& request, CreatePrintJobDto dto,
                                const auth::Claims& caller) {
  const PrintJob job{.printer_id = dto.printer_id,
                     .document_type = std::move(dto.document_type),
                     .order_id = std::move(dto.order_id),
                     .created_by_user_id = caller.sub};
  RecordOutcome record = [job](const AppState& shared, const printing::PrintOutcome& outcome) {
    return finish(shared, job, outcome);
  };
  if (!dto.printer_id) return record_on_writers(state, request, std::move(record), {});
  return print_then_record(state, request, registered_printer(state, *dto.printer_id), std::move(dto.raw_text),
                           std::move(record));
}

http::Response list_print_logs(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kLog, db::from_row<LoggedJob>));
}

http::Response detect_printers(const AppState& state, http::Request& request) {
  require_printers_manage(state, request);
  return json_reply(nlohmann::ordered_json(platform::list_system_printers()));
}

}  // namespace

void register_printing_routes(Routes& routes) {
  routes.post("/api/printers/detect", detect_printers, Exec::Blocking);
  // Read and checked where the request arrives; the print and its record are deferred.
  routes.post("/api/printers/:id/test", test_printer, Exec::Inline);
  routes.post("/api/print/jobs", with_body<CreatePrintJobDto>(require_staff, create_print_job), Exec::Inline);
  routes.get("/api/print/logs", list_print_logs, Exec::Read);
}

}  // namespace zel::api
