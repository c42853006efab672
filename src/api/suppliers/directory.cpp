// The supplier directory: suppliers are listed, created, changed field by field and
// deactivated, never removed.

#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/suppliers/records.hpp"
#include "api/suppliers/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

using suppliers::Supplier;

// No filter on active, so deactivated suppliers are listed too and the client tells them apart by
// the flag.
constexpr const char* kSupplierAll = "SELECT * FROM suppliers ORDER BY name ASC";
// A new supplier is active by a literal 1. The ten placeholders follow the column order around it,
// so a column added here needs its value at the same place in create_supplier.
constexpr const char* kInsertSupplier =
    "INSERT INTO suppliers (id, name, phone, email, address, contact_person, category, notes, active, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)";
// Kept apart from the column updates, which hold only what the request gave; update_supplier runs
// both in one transaction.
constexpr const char* kTouchSupplier = "UPDATE suppliers SET updated_at = ? WHERE id = ?";
// The row stays, so purchases that name the supplier still find it.
constexpr const char* kDeactivateSupplier = "UPDATE suppliers SET active = 0 WHERE id = ?";

// Adds only the JSON names, size limits and defaults to the inherited members. A missing category
// becomes "autre"; the other members with or_default() are simply left empty.
struct CreateSupplierDto : suppliers::NewSupplier {
  static constexpr auto record = http::record(
      "CreateSupplierDto", http::member("name", &CreateSupplierDto::name).at_most(kMaxShortText),
      http::member("phone", &CreateSupplierDto::phone).at_most(kMaxContactText).or_default(),
      http::member("email", &CreateSupplierDto::email).at_most(kMaxContactText).or_default(),
      http::member("address", &CreateSupplierDto::address).at_most(kMaxContactText).or_default(),
      http::member("contact_person", &CreateSupplierDto::contact_person).at_most(kMaxContactText).or_default(),
      http::member("category", &CreateSupplierDto::category).at_most(kMaxShortText).or_default("autre"),
      http::member("notes", &CreateSupplierDto::notes).at_most(kMaxNotesText).or_default());
};

// Null empties the columns that may hold NULL and leaves the name, category and flag.
struct UpdateSupplierDto {
  // std::optional has no separate state for null, whereas Patch keeps null and missing apart: a
  // null phone clears the column, and a request without phone keeps the stored one.
  std::optional<std::string> name;
  http::Patch<std::string> phone;
  http::Patch<std::string> email;
  http::Patch<std::string> address;
  http::Patch<std::string> contact_person;
  std::optional<std::string> category;
  http::Patch<std::string> notes;
  // Sending true brings back a supplier that the delete route has switched off.
  std::optional<bool> active;

  static constexpr auto record =
      http::record(
          "UpdateSupplierDto", http::member("name", &UpdateSupplierDto::name).at_most(kMaxShortText).updating_stored(),
          http::member("phone", &UpdateSupplierDto::phone).at_most(kMaxContactText).updating_stored(),
          http::member("email", &UpdateSupplierDto::email).at_most(kMaxContactText).updating_stored(),
          http::member("address", &UpdateSupplierDto::address).at_most(kMaxContactText).updating_stored(),
          http::member("contact_person", &UpdateSupplierDto::contact_person).at_most(kMaxContactText).updating_stored(),
          http::member("category", &UpdateSupplierDto::category).at_most(kMaxShortText),
          http::member("notes", &UpdateSupplierDto::notes).at_most(kMaxNotesText).updating_stored(),
          http::member("active", &UpdateSupplierDto::active))
          .updating("suppliers");
};

http::Response list_suppliers(const AppState& state, http::Request& request) {
  // The result is not looked at, so a refusal has to arrive as an exception; it comes before a
  // connection is taken from the pool.
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kSupplierAll, Supplier::from_row));
}

// The category is left to the table's CHECK: a word outside the list is the database's refusal.
http::Response create_supplier(const AppState& state, http::Request&, CreateSupplierDto dto, const auth::Claims&) {
  // The trimmed copy is what gets stored, not dto.name: "  Ferme  " is saved as "Ferme", and a
  // name of blanks alone becomes empty and is refused below, before any write begins.
  const auto name = trim_white_space(dto.name);
  if (name.empty()) throw ApiError::bad_request("le nom est requis");
  const auto supplier = db::write(*state.pool, [&](db::Database& db) {
    const auto id = new_id();
    // Taken once and bound twice, so that created_at and updated_at are equal on a supplier that
    // has never been changed.
    const auto now = now_rfc3339(*state.clock);
    db::exec(db, kInsertSupplier, id, name, dto.phone, dto.email, dto.address, dto.contact_person, dto.category,
             dto.notes, now, now);
    // Reads the new row on the same database handle, so the reply carries the stored flag and
    // times without building them a second time.
    return suppliers::load_supplier(db, id);
  });
  return record_reply(supplier);
}

// One transaction: a field the database refuses leaves the supplier as it was. The name is
// stored as sent, blank included.
http::Response update_supplier(const AppState& state, http::Request& request, UpdateSupplierDto dto,
                               const auth::Claims&) {
  const std::string id(request.param("id"));
  // Gathered before the write begins, so the transaction only has to run them. The column names
  // are fixed here and never come from the request.
  db::ColumnUpdates updates;
  updates.given("name", dto.name)
      .given("phone", dto.phone)
      .given("email", dto.email)
      .given("address", dto.address)
      .given("contact_person", dto.contact_person)
      .given("category", dto.category)
      .given("notes", dto.notes)
      .given("active", dto.active);
  const auto supplier = db::write(*state.pool, [&](db::Database& db) {
    updates.run(db, "suppliers", "id", id);
    // Part of the same transaction as the changed columns, so updated_at cannot move without them
    // or stay behind.
    db::exec(db, kTouchSupplier, now_rfc3339(*state.clock), id);
    // Also the check for an unknown id: the updates above match no row and pass silently, then
    // this read throws the 404. There is nothing to undo in that case.
    return suppliers::load_supplier(db, id);
  });
  return record_reply(supplier);
}

// Leaves updated_at; an unknown id is no error.
http::Response deactivate_supplier(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  // Must stay ahead of the write, since the statement below asks nothing about the caller.
  require_admin_or_gerant(state, request);
  db::write_statement(*state.pool, kDeactivateSupplier, id);
  return ok_reply();
}

}  // namespace

// DELETE is bound to deactivate_supplier, so it clears the flag instead of removing the row; PATCH
// with active set to true reverses it.
void register_supplier_directory_routes(Routes& routes) {
  routes.get("/api/suppliers", list_suppliers, Exec::Blocking);
  routes.post("/api/suppliers", with_body<CreateSupplierDto>(require_admin_or_gerant, create_supplier));
  routes.patch("/api/suppliers/:id", with_body<UpdateSupplierDto>(require_admin_or_gerant, update_supplier));
  routes.del("/api/suppliers/:id", deactivate_supplier);
}

}  // namespace zel::api
