/*
 * Takes invoices through their later states: a draft is issued under a definitive number, a
 * document not yet cancelled can be cancelled, and an issued one can be given a credit note. Each
 * handler does its reading, status test and writing in one write transaction and replies with the
 * row read back there. Issuing and cancelling leave an activity entry, and issuing also publishes
 * an event. A credit note is inserted as a draft, so it gets its definitive number by passing
 * through issue like other documents.
 */
#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/invoices/numbering.hpp"
#include "api/invoices/records.hpp"
#include "api/invoices/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// The status condition decides: a document issued or cancelled since it was read changes no
// row, and the transaction then rolls back with its counter.
constexpr const char* kIssue =
    "UPDATE invoices SET invoice_number = ?, status = 'emise', issue_date = ?, updated_at = ? "
    "WHERE id = ? AND status = 'brouillon'";
// Unlike kIssue this has no status condition, so it relies on cancel testing the status first in
// the same transaction. The invoice number is left in place.
constexpr const char* kCancelInvoice =
    "UPDATE invoices SET status = 'annulee', cancelled_reason = ?, updated_at = ? WHERE id = ?";
// The type and status are literals, and due_date is not among the columns. Arguments are bound by
// position, so credit_note must keep this order.
constexpr const char* kCreditNote =
    "INSERT INTO invoices (id, invoice_number, order_id, customer_name, customer_phone, customer_email, "
    "customer_address, customer_nif, customer_stat, customer_company, issue_date, subtotal, tax_amount, "
    "discount_amount, service_charge, delivery_fee, total, document_type, status, related_invoice_id, "
    "created_by_user_id, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'avoir', 'brouillon', ?, ?, ?, ?)";

struct CancelInvoiceDto {
  std::string reason;

  static constexpr auto record =
      http::record("CancelInvoiceDto", http::member("reason", &CancelInvoiceDto::reason).at_most(kMaxReasonText));
};

// Turns a missing document into a 404 for all three handlers. The explicit move is needed because
// returning *document alone would copy the invoice.
Invoice existing(db::Database& db, const std::string& id) {
  auto document = find_invoice(db, id);
  if (!document) throw ApiError::not_found("facture");
  return std::move(*document);
}

// Numbering, counter and document in one write transaction: within a period every counter
// value belongs to exactly one issued document, and simultaneous issues queue for it.
http::Response issue(const AppState& state, http::Request& request) {
  // This route has no body and so no with_body to run the guard: the role is checked here, before
  // anything is read.
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  const auto issued = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    // The result is dropped on purpose. The call makes an unknown id a 404; without it, the update
    // below would change no row and report the document as already issued or cancelled.
    existing(db, id);
    const auto now = now_rfc3339(*state.clock);
    // The period comes from the same instant as the issue date, so a document issued in the last
    // second of 2025 cannot carry a 2026 number.
    const auto number = next_invoice_number(db, *state.clock, load_invoicing_settings(db), now.substr(0, 10));
    if (db::exec(db, kIssue, number, now, now, id) == 0) {
      throw ApiError::bad_request("cette facture a deja ete emise ou annulee");
    }
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub, .action = "invoice.issued", .module = "invoice", .detail = number});
    auto stored = read_back_invoice(db, id);
    events::Announcer(write, *state.events)
        .publish(events::Event::make("invoice.issued", {{"invoice_id", id}, {"number", number}}));
    return stored;
  });
  return record_reply(issued);
}

http::Response cancel(const AppState& state, http::Request& request, CancelInvoiceDto dto, const auth::Claims& caller) {
  // Trimming comes before the test, so a reason made only of blanks is refused. The invoice stores
  // the trimmed text: "  erreur de saisie " is kept as "erreur de saisie".
  const auto reason = trim_white_space(dto.reason);
  if (reason.empty()) throw ApiError::bad_request("une raison est requise pour annuler une facture");
  const std::string id(request.param("id"));
  const auto cancelled = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto document = existing(db, id);
    // Drafts pass this test as well as issued documents. For a draft, the activity entry then
    // shows its provisional number.
    if (document.status == "annulee") throw ApiError::bad_request("cette facture est deja annulee");
    db::exec(db, kCancelInvoice, reason, now_rfc3339(*state.clock), id);
    // The row keeps the reason as it was sent, in its device column.
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "invoice.cancelled",
                            .module = "invoice",
                            .detail = document.invoice_number,
                            .device = dto.reason});
    return read_back_invoice(db, id);
  });
  return record_reply(cancelled);
}

// The credit note copies the customer and the amounts as they are, positive, and starts as a
// draft of its own.
http::Response credit_note(const AppState& state, http::Request& request) {
  const auto caller = require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  const auto note = db::write(*state.pool, [&](db::Database& db) {
    const auto credited = existing(db, id);
    if (credited.status != "emise") throw ApiError::bad_request("seule une facture emise peut avoir un avoir");
    const auto note_id = new_id();
    const auto now = now_rfc3339(*state.clock);
    // Two ids are at work: note_id names the new row and its provisional number, while id, the
    // credited invoice, goes into related_invoice_id.
    db::exec(db, kCreditNote, note_id, kDraftNumberPrefix + note_id, credited.order_id, credited.name, credited.phone,
             credited.email, credited.address, credited.nif, credited.stat, credited.company, now, credited.subtotal,
             credited.tax_amount, credited.discount_amount, credited.service_charge, credited.delivery_fee,
             credited.total, id, caller.sub, now, now);
    return read_back_invoice(db, note_id);
  });
  return record_reply(note);
}

}  // namespace

void register_invoice_issue_routes(Routes& routes) {
  routes.post("/api/invoices/:id/issue", issue);
  routes.post("/api/invoices/:id/cancel", with_body<CancelInvoiceDto>(require_admin_or_gerant, cancel));
  routes.post("/api/invoices/:id/credit-note", credit_note);
}

}  // namespace zel::api
