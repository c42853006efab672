/*
 * Creates invoice drafts and edits them for as long as they remain drafts. Both handlers get a
 * decoded body and the caller from with_body, work in one write transaction and reply with the row
 * read back inside it. A new draft takes its amounts from its order, or zeros without one, and
 * carries a provisional number built from its own id. An edit reaches only the customer's details
 * and the due date, so the amounts, the type and the order stay as they were created.
 */
#include <tuple>

#include "api/guards.hpp"
#include "api/invoices/records.hpp"
#include "api/invoices/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "orders/load.hpp"

namespace zel::api {
namespace {

// The delivery fee is kept beside the order in its own table, so it needs a query apart from
// loading the order.
constexpr const char* kDeliveryFee = "SELECT delivery_fee FROM delivery_orders WHERE order_id = ?";
// The values are bound by position: the argument list in create_draft must follow this column
// order exactly. The status is a literal, so the request body cannot choose it.
constexpr const char* kInsertDraft =
    "INSERT INTO invoices (id, invoice_number, order_id, customer_name, customer_phone, customer_email, "
    "customer_address, customer_nif, customer_stat, customer_company, issue_date, due_date, subtotal, tax_amount, "
    "discount_amount, service_charge, delivery_fee, total, document_type, status, created_by_user_id, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'brouillon', ?, ?, ?)";
constexpr const char* kTouchDraft = "UPDATE invoices SET updated_at = ? WHERE id = ?";

// The seven customer members, under their column names.
template <class Dto>
constexpr auto customer_members() {
  // The members come as a tuple so that each record below can splice them into its own list.
  // Create and update thus share the same names and length limits.
  return std::tuple(http::member("customer_name", &Dto::name).at_most(kMaxShortText),
                    http::member("customer_phone", &Dto::phone).at_most(kMaxPhoneText),
                    http::member("customer_email", &Dto::email).at_most(kMaxShortText),
                    http::member("customer_address", &Dto::address).at_most(kMaxLongText),
                    http::member("customer_nif", &Dto::nif).at_most(kMaxShortText),
                    http::member("customer_stat", &Dto::stat).at_most(kMaxShortText),
                    http::member("customer_company", &Dto::company).at_most(kMaxShortText));
}

struct CreateInvoiceDto : InvoiceCustomer {
  std::optional<std::string> order_id;
  std::string document_type = "facture";
  std::optional<std::string> due_date;

  // std::apply unpacks the tuple into the pack customer, which lands between order_id and
  // document_type. The default for an absent document_type repeats the member's initial value.
  static constexpr auto record = std::apply(
      [](auto... customer) {
        return http::record("CreateInvoiceDto",
                            http::member("order_id", &CreateInvoiceDto::order_id).at_most(kMaxIdText), customer...,
                            http::member("document_type", &CreateInvoiceDto::document_type)
                                .at_most(kMaxShortText)
                                .or_default("facture"),
                            http::member("due_date", &CreateInvoiceDto::due_date).at_most(kMaxShortText));
      },
      customer_members<CreateInvoiceDto>());
};

// The customer fields read absent and null alike as "leave it"; due_date null clears it.
struct UpdateInvoiceDto : InvoiceCustomer {
  http::Patch<std::string> due_date;

  static constexpr auto record = std::apply(
      [](auto... customer) {
        return http::record("UpdateInvoiceDto", customer...,
                            http::member("due_date", &UpdateInvoiceDto::due_date).at_most(kMaxShortText));
      },
      customer_members<UpdateInvoiceDto>());
};

// The amounts a document copies from its order, field for field; all 0 for one made by hand.
struct Amounts {
  double subtotal = 0;
  double tax_amount = 0;
  double discount_amount = 0;
  double service_charge = 0;
  double delivery_fee = 0;
  double total = 0;
};

// The order's discount_total becomes discount_amount, and its total is taken unchanged. The fee is
// not added to it: an order of 50000 with a fee of 3000 gives total 50000 and delivery_fee 3000.
// An order without a delivery row gets a fee of 0.
Amounts order_amounts(db::Database& db, const std::string& order_id) {
  const auto order = orders::load_order(db, order_id);
  const auto fee = db::query_optional(db, kDeliveryFee, db::column<double>("delivery_fee"), order_id);
  return {.subtotal = order.subtotal,
          .tax_amount = order.tax_amount,
          .discount_amount = order.discount_total,
          .service_charge = order.service_charge,
          .delivery_fee = fee.value_or(0),
          .total = order.total};
}

// Any order may be invoiced, as often as asked; the document type is left to the table's rule.
http::Response create_draft(const AppState& state, http::Request&, CreateInvoiceDto dto, const auth::Claims& caller) {
  // The order is read in the transaction that inserts the draft, so the copied amounts agree with
  // each other. They are copies: a later change to the order does not reach the draft through this
  // code.
  const auto draft = db::write(*state.pool, [&](db::Database& db) {
    const auto amounts = dto.order_id ? order_amounts(db, *dto.order_id) : Amounts{};
    const auto id = new_id();
    const auto now = now_rfc3339(*state.clock);
    // The current time fills issue_date, created_at and updated_at alike; issuing the document
    // later replaces the first. An id "ab12" gives the provisional number "__brouillon_ab12".
    db::exec(db, kInsertDraft, id, kDraftNumberPrefix + id, dto.order_id, dto.name, dto.phone, dto.email, dto.address,
             dto.nif, dto.stat, dto.company, now, dto.due_date, amounts.subtotal, amounts.tax_amount,
             amounts.discount_amount, amounts.service_charge, amounts.delivery_fee, amounts.total, dto.document_type,
             caller.sub, now, now);
    return read_back_invoice(db, id);
  });
  return record_reply(draft);
}

// The status test and the fields share one write transaction: all or nothing, and never on a
// document issued or cancelled meanwhile. One statement per field given, in this fixed order.
http::Response update_draft(const AppState& state, http::Request& request, UpdateInvoiceDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  // The changes are gathered before the transaction opens, which keeps the time spent holding it
  // short. The column names are fixed here and never come from the request.
  db::ColumnUpdates updates;
  updates.given("customer_name", dto.name)
      .given("customer_phone", dto.phone)
      .given("customer_email", dto.email)
      .given("customer_address", dto.address)
      .given("customer_nif", dto.nif)
      .given("customer_stat", dto.stat)
      .given("customer_company", dto.company)
      .given("due_date", dto.due_date);
  const auto changed = db::write(*state.pool, [&](db::Database& db) {
    const auto document = find_invoice(db, id);
    if (!document) throw ApiError::not_found("facture");
    if (document->status != "brouillon") throw ApiError::bad_request("seul un brouillon peut etre modifie");
    updates.run(db, "invoices", "id", id);
    // Runs whatever the body held, so a request that gives no field still moves updated_at.
    db::exec(db, kTouchDraft, now_rfc3339(*state.clock), id);
    return read_back_invoice(db, id);
  });
  return record_reply(changed);
}

}  // namespace

void register_invoice_draft_routes(Routes& routes) {
  // The guard named here supplies the claims that the handlers receive as their last argument, so
  // neither checks the role itself.
  routes.post("/api/invoices", with_body<CreateInvoiceDto>(require_admin_or_gerant, create_draft));
  routes.patch("/api/invoices/:id", with_body<UpdateInvoiceDto>(require_admin_or_gerant, update_draft));
}

}  // namespace zel::api
