// Purchases from a supplier: recorded with their lines, the stocked lines bringing the goods
// into stock at the price paid, and read back with their payments.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/suppliers/records.hpp"
#include "api/suppliers/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "stock/item.hpp"
#include "stock/movement.hpp"

namespace zel::api {
namespace {

using suppliers::SupplierPayment;
using suppliers::SupplierPurchase;
using suppliers::SupplierPurchaseItem;

// A purchase starts with nothing paid and the status 'non_paye', both literals;
// create_supplier_payment moves them afterwards.
constexpr const char* kInsertPurchase =
    "INSERT INTO supplier_purchases (id, supplier_id, invoice_number, purchase_date, total_amount, amount_paid, "
    "status, notes, created_by_user_id, created_at) VALUES (?, ?, ?, ?, ?, 0, 'non_paye', ?, ?, ?)";
// The subtotal is stored with the line rather than worked out on each read.
constexpr const char* kInsertPurchaseLine =
    "INSERT INTO supplier_purchase_items (id, purchase_id, stock_item_id, label, quantity, unit_price, subtotal) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// Lines in insertion order, the order of the request.
constexpr const char* kPurchaseLines = "SELECT * FROM supplier_purchase_items WHERE purchase_id = ? ORDER BY rowid ASC";
// Oldest payment first, with rowid deciding between payments of the same instant.
constexpr const char* kPayments =
    "SELECT * FROM supplier_payments WHERE purchase_id = ? ORDER BY created_at ASC, rowid ASC";

struct PurchaseItemDto {
  // Without it the line is only recorded on the purchase and leaves the stock untouched.
  std::optional<std::string> stock_item_id;
  std::string label;
  double quantity = 0;
  double unit_price = 0;

  static constexpr auto record = http::record(
      "PurchaseItemDto", http::member("stock_item_id", &PurchaseItemDto::stock_item_id).at_most(kMaxIdText),
      http::member("label", &PurchaseItemDto::label).at_most(kMaxShortText),
      http::member("quantity", &PurchaseItemDto::quantity), http::member("unit_price", &PurchaseItemDto::unit_price));
};

// Carries neither a date nor a total: create_purchase takes the first from the clock and computes
// the second from the lines.
struct CreatePurchaseDto {
  std::string supplier_id;
  std::optional<std::string> invoice_number;
  std::optional<std::string> notes;
  std::vector<PurchaseItemDto> items;

  static constexpr auto record = http::record(
      "CreatePurchaseDto", http::member("supplier_id", &CreatePurchaseDto::supplier_id).at_most(kMaxIdText),
      http::member("invoice_number", &CreatePurchaseDto::invoice_number).at_most(kMaxInvoiceNumberText),
      http::member("notes", &CreatePurchaseDto::notes).at_most(kMaxNotesText),
      http::member("items", &CreatePurchaseDto::items));
};

// Summed in line order, unrounded.
double total_of(const std::vector<PurchaseItemDto>& lines) {
  double total = 0;
  // Two lines of 3 at 2.50 and 2 at 1.20 give 7.50 + 2.40 = 9.90.
  for (const auto& line : lines) total += line.quantity * line.unit_price;
  return total;
}

// Zero and negative quantities and prices are stored as sent; only sizes no purchase has are
// refused.
void check_purchase(const CreatePurchaseDto& dto) {
  if (dto.items.empty()) throw ApiError::bad_request("au moins un article est requis");
  // Tested before the loop, so an oversized list is refused without going through its lines.
  // Exactly kMaxPurchaseLines lines still pass.
  if (dto.items.size() > suppliers::kMaxPurchaseLines) {
    throw ApiError::bad_request(fmt::format("un achat compte au plus {} articles", suppliers::kMaxPurchaseLines));
  }
  for (const auto& line : dto.items) {
    stock::checked_quantity(line.quantity);
    bounds::checked_amount(line.unit_price);
    // Checked on its own because two factors that are each within bounds can still have a product
    // that is not.
    bounds::checked_amount(line.quantity * line.unit_price);
  }
  // The sum needs its own check for the same reason: many acceptable subtotals can add up to an
  // amount beyond the bound.
  bounds::checked_amount(total_of(dto.items));
}

// The line's row first, so that an unknown stock item fails on its reference before any move.
void write_line(db::Database& db, const std::string& purchase_id, const PurchaseItemDto& line,
                const std::string& supplier_name, const std::string& user_id, const std::string& at) {
  // The subtotal uses the same expression as total_of, so the stored subtotals, added in line
  // order, match the purchase's total_amount.
  db::exec(db, kInsertPurchaseLine, new_id(), purchase_id, line.stock_item_id, line.label, line.quantity,
           line.unit_price, line.quantity * line.unit_price);
  if (!line.stock_item_id) return;
  // The quantity enters as sent, and the reason carries the supplier's name as it stands in this
  // transaction.
  stock::record_movement(db, {.stock_item_id = *line.stock_item_id,
                              .type = stock::MovementType::Entree,
                              .quantity = line.quantity,
                              .reason = "Achat fournisseur : " + supplier_name,
                              .created_by_user_id = user_id,
                              .created_at = at});
  // Passes the price of one unit, not the subtotal: a line of 3 at 2.50 hands over 2.50.
  stock::record_purchase_price(db, *line.stock_item_id, line.unit_price, supplier_name);
}

// Everything of the purchase, its stock effects and its activity row commit together; the
// event follows the commit. A deactivated supplier still receives purchases.
http::Response create_purchase(const AppState& state, http::Request&, CreatePurchaseDto dto,
                               const auth::Claims& caller) {
  // Runs before db::write, so a refused request never occupies the writer.
  check_purchase(dto);
  // Takes db::Write rather than db::Database because the activity log and the announcer below need
  // the write itself, not just its database handle.
  const auto purchase = db::write(*state.pool, [&](db::Write& write) {
    // Throws the 404 for an unknown supplier before anything is inserted, and provides the name
    // used in the stock movements and the activity row.
    const auto supplier = suppliers::load_supplier(write.db(), dto.supplier_id);
    const auto id = new_id();
    // One instant serves the purchase date, the creation time and every stock movement, so they
    // can be matched exactly.
    const auto now = now_rfc3339(*state.clock);
    // The purchase goes in ahead of its lines, which refer to it by purchase_id.
    db::exec(write.db(), kInsertPurchase, id, dto.supplier_id, dto.invoice_number, now, total_of(dto.items), dto.notes,
             caller.sub, now);
    for (const auto& line : dto.items) write_line(write.db(), id, line, supplier.name, caller.sub, now);
    // Read back so that the reply has the literals of the insert, such as the zero amount_paid and
    // the 'non_paye' status.
    auto stored = suppliers::load_purchase(write.db(), id);
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "supplier.purchase.created",
                            .module = "supplier_purchase",
                            .detail = supplier.name});
    // The payload holds the id alone, so a listener that needs the amounts or lines has to fetch
    // the purchase.
    events::Announcer(write, *state.events)
        .publish({"supplier.purchase.created", std::nullopt, nlohmann::json{{"purchase_id", id}}});
    return stored;
  });
  std::string body;
  JsonWriter out(body);
  // The purchase is nested under a "purchase" key, unlike the payment route, which passes its
  // purchase straight to record_reply.
  out.begin_object().key("purchase");
  db::write_json(out, purchase);
  out.end_object();
  // The writer fills body, so the object has to be closed before body is moved into the response.
  return http::Response::json(200, std::move(body));
}

// One read transaction, so that the paid amount and the payments agree.
http::Response get_purchase(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  // Comes before the transaction is opened, so a refused caller costs no database read.
  require_admin_or_gerant(state, request);
  auto tx = db::Transaction::read(*state.pool);
  // First of the three reads because it throws the 404; the other two would just return empty
  // lists for an unknown id.
  const auto purchase = suppliers::load_purchase(tx.db(), id);
  const auto lines = db::query_all(tx.db(), kPurchaseLines, SupplierPurchaseItem::from_row, id);
  const auto payments = db::query_all(tx.db(), kPayments, SupplierPayment::from_row, id);
  // The reply is one object with the keys purchase, items and payments, the last two being lists
  // in the order of their queries.
  std::string body;
  JsonWriter out(body);
  out.begin_object().key("purchase");
  db::write_json(out, purchase);
  out.key("items");
  write_list(out, lines);
  out.key("payments");
  write_list(out, payments);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace

void register_supplier_purchase_routes(Routes& routes) {
  routes.post("/api/supplier-purchases", with_body<CreatePurchaseDto>(require_admin_or_gerant, create_purchase));
  routes.get("/api/supplier-purchases/:id", get_purchase, Exec::Blocking);
}

}  // namespace zel::api
