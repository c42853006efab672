// The printer register: list, create, change and delete.

#include <optional>
#include <string>

#include "activity/activity.hpp"
#include "api/printers/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "printing/printer.hpp"

namespace zel::api {
namespace {

using printing::Printer;

// Byte order of the texts, SQLite's plain comparison.
constexpr const char* kPrinterAll = "SELECT * FROM printers ORDER BY type ASC, name ASC";
// Eleven placeholders for thirteen columns, as the status and the default mark are literals: a new
// printer starts as 'inconnu' and unmarked. The values are bound by position, so a column added
// here must be added at the same place in create_printer.
constexpr const char* kInsertPrinter =
    "INSERT INTO printers (id, name, type, connection_type, path, ip_address, port, paper_size, status, is_default, "
    "assigned_module, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'inconnu', 0, ?, ?, ?)";
// One statement moves the mark, so no two printers are ever marked together.
constexpr const char* kMarkDefault = "UPDATE printers SET is_default = (id = ?)";
// Touches the named printer only. If it held the mark, no printer is the default afterwards.
constexpr const char* kUnmarkDefault = "UPDATE printers SET is_default = 0 WHERE id = ?";
// Runs at each update, after the fields, so updated_at moves even when the request gives no field.
// A printer that loses the mark to another keeps its own updated_at.
constexpr const char* kTouchPrinter = "UPDATE printers SET updated_at = ? WHERE id = ?";
// An unknown id matches no row, which is no error to SQLite.
constexpr const char* kDeletePrinter = "DELETE FROM printers WHERE id = ?";

// The fields come from printing::NewPrinter, and the record adds how a request fills them: a
// missing connection_type becomes "system" and a missing paper_size "80mm". A request cannot set
// the status or the default mark at creation.
struct CreatePrinterDto : printing::NewPrinter {
  static constexpr auto record = http::record(
      "CreatePrinterDto", http::member("name", &CreatePrinterDto::name).at_most(kMaxShortText),
      http::member("type", &CreatePrinterDto::type).at_most(kMaxPrinterLabelText),
      http::member("connection_type", &CreatePrinterDto::connection_type)
          .at_most(kMaxPrinterLabelText)
          .or_default("system"),
      http::member("path", &CreatePrinterDto::path).at_most(kMaxPrinterPathText),
      http::member("ip_address", &CreatePrinterDto::ip_address).at_most(kMaxPrinterAddressText),
      http::member("port", &CreatePrinterDto::port),
      http::member("paper_size", &CreatePrinterDto::paper_size).at_most(kMaxPrinterLabelText).or_default("80mm"),
      http::member("assigned_module", &CreatePrinterDto::assigned_module).at_most(kMaxShortText));
};

// Each field is optional so that the handler can tell what the request gave from what it left out.
// Unlike creation, no field has a default here: one would overwrite the stored value at each
// update that omits it.
struct UpdatePrinterDto {
  std::optional<std::string> name;
  std::optional<std::string> type;
  std::optional<std::string> connection_type;
  std::optional<std::string> path;
  std::optional<std::string> ip_address;
  std::optional<std::int64_t> port;
  std::optional<std::string> paper_size;
  std::optional<std::string> status;
  std::optional<bool> is_default;
  std::optional<std::string> assigned_module;

  static constexpr auto record =
      http::record(
          "UpdatePrinterDto", http::member("name", &UpdatePrinterDto::name).at_most(kMaxShortText).updating_stored(),
          http::member("type", &UpdatePrinterDto::type).at_most(kMaxPrinterLabelText),
          http::member("connection_type", &UpdatePrinterDto::connection_type).at_most(kMaxPrinterLabelText),
          http::member("path", &UpdatePrinterDto::path).at_most(kMaxPrinterPathText).updating_stored(),
          http::member("ip_address", &UpdatePrinterDto::ip_address).at_most(kMaxPrinterAddressText).updating_stored(),
          http::member("port", &UpdatePrinterDto::port),
          http::member("paper_size", &UpdatePrinterDto::paper_size).at_most(kMaxPrinterLabelText),
          http::member("status", &UpdatePrinterDto::status).at_most(kMaxShortText),
          http::member("is_default", &UpdatePrinterDto::is_default),
          http::member("assigned_module", &UpdatePrinterDto::assigned_module).at_most(kMaxShortText))
          .updating("printers");
};

// Creation and change publish this same event. It carries the id alone, so a listener that needs
// the printer's fields has to read them.
events::Event printer_updated(const std::string& id) {
  return events::Event::make("printer.status.updated", {{"printer_id", id}});
}

// Open to any staff member, while the routes that write ask for the right to manage printers. The
// guard comes before the connection, so a refused request takes none from the pool.
http::Response list_printers(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kPrinterAll, Printer::from_row));
}

http::Response create_printer(const AppState& state, http::Request&, CreatePrinterDto dto, const auth::Claims& caller) {
  // " Bar " is stored as "Bar", and a name of spaces alone is refused before a transaction opens.
  const auto name = trim_white_space(dto.name);
  if (name.empty()) throw ApiError::bad_request("le nom est requis");
  const auto id = new_id();
  // Taken once and bound twice, so created_at and updated_at are equal on a printer never changed
  // since.
  const auto now = now_rfc3339(*state.clock);

  const auto printer = db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), kInsertPrinter, id, name, dto.type, dto.connection_type, dto.path, dto.ip_address, dto.port,
             dto.paper_size, dto.assigned_module, now, now);
    activity::log_activity(
        write, *state.clock,
        {.user_id = caller.sub, .action = "printer.created", .module = "printer", .detail = dto.name});
    // Read back so that the reply shows the values the INSERT sets by itself, the status and the
    // mark. A row missing at this point throws, and the insert and its activity row are not kept.
    auto stored = printing::find_printer(write.db(), id);
    if (!stored) throw db::DbError::no_rows();
    events::Announcer(write, *state.events).publish(printer_updated(id));
    return stored;
  });
  return record_reply(*printer);
}

// The printer is found first, so an unknown id changes no row; every statement runs on one
// transaction, so a refused field leaves the printer as it was.
http::Response update_printer(const AppState& state, http::Request& request, UpdatePrinterDto dto,
                              const auth::Claims&) {
  const std::string id(request.param("id"));
  // The list is built before the transaction opens, so the writer is held for the statements only.
  // is_default is left out on purpose: marking one printer must also unmark the others, which an
  // UPDATE by id cannot do.
  db::ColumnUpdates updates;
  updates.given("name", dto.name)
      .given("type", dto.type)
      .given("connection_type", dto.connection_type)
      .given("path", dto.path)
      .given("ip_address", dto.ip_address)
      .given("port", dto.port)
      .given("paper_size", dto.paper_size)
      .given("status", dto.status)
      .given("assigned_module", dto.assigned_module);

  const auto printer = db::write(*state.pool, [&](db::Write& write) {
    // The mark depends on this check too: kMarkDefault has no WHERE, so with an unknown id it
    // would set is_default to 0 on every printer and leave none marked.
    if (!printing::find_printer(write.db(), id)) throw ApiError::not_found("imprimante");
    updates.run(write.db(), "printers", "id", id);
    // Absent leaves the marks alone. With A marked, true for B sets A to 0 and B to 1 in one
    // statement; false for B sets B to 0 and leaves A as it is.
    if (dto.is_default) db::exec(write.db(), *dto.is_default ? kMarkDefault : kUnmarkDefault, id);
    db::exec(write.db(), kTouchPrinter, now_rfc3339(*state.clock), id);
    // Read after the last statement, so the reply holds the new fields, mark and updated_at
    // together.
    auto stored = printing::find_printer(write.db(), id);
    if (!stored) throw db::DbError::no_rows();
    events::Announcer(write, *state.events).publish(printer_updated(id));
    return stored;
  });
  return record_reply(*printer);
}

http::Response delete_printer(const AppState& state, http::Request& request) {
  require_printers_manage(state, request);
  // A single statement needs no lambda around a transaction. No lookup comes first, unlike in
  // update_printer, so an unknown id is not answered as not found.
  db::write_statement(*state.pool, kDeletePrinter, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

// with_body runs the guard for creation and change and passes the caller on; the list and the
// deletion have no body and call their guard inside the handler. A new route without a body must
// do the same.
void register_printer_register_routes(Routes& routes) {
  routes.get("/api/printers", list_printers, Exec::Blocking);
  routes.post("/api/printers", with_body<CreatePrinterDto>(require_printers_manage, create_printer));
  routes.patch("/api/printers/:id", with_body<UpdatePrinterDto>(require_printers_manage, update_printer));
  routes.del("/api/printers/:id", delete_printer);
}

}  // namespace zel::api
