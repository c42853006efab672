/*
 * Keeps the expense records: lists them, adds one with its activity row, and deletes one, each
 * behind require_admin_or_gerant. The Expense field table maps rows for both the list and the
 * read-back after an insert, so the two replies have the same shape. There is no update route: a
 * wrong entry is deleted and entered again.
 */
#include "api/expenses.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/decimal_text.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr const char* kInsertExpense =
    "INSERT INTO expenses (id, category, label, amount, note, created_by_user_id, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kExpenseById = "SELECT * FROM expenses WHERE id = ?";
// Sorting created_at as text gives time order only while the stored timestamps share one format
// and offset, so every writer of this column must keep to the same form.
constexpr const char* kNewest = "SELECT * FROM expenses ORDER BY created_at DESC LIMIT 300";
// Bounds compared as text, both ends included, no cap.
constexpr const char* kBetween =
    "SELECT * FROM expenses WHERE created_at >= ? AND created_at <= ? ORDER BY created_at DESC";
constexpr const char* kDeleteExpense = "DELETE FROM expenses WHERE id = ?";

// The names in fields are looked up among the columns of SELECT *. The two optional members are
// those that may be NULL; the others expect a value in every row.
struct Expense {
  std::string id;
  std::string category;
  std::string label;
  double amount = 0;
  std::optional<std::string> note;
  std::optional<std::string> created_by_user_id;
  std::string created_at;

  static constexpr auto fields = db::fields(
      db::field("id", &Expense::id), db::field("category", &Expense::category), db::field("label", &Expense::label),
      db::field("amount", &Expense::amount), db::field("note", &Expense::note),
      db::field("created_by_user_id", &Expense::created_by_user_id), db::field("created_at", &Expense::created_at));
};

struct CreateExpenseDto {
  std::string category;
  std::string label;
  double amount = 0;
  // May be omitted from the body, in which case the empty optional is bound and no note is stored.
  std::optional<std::string> note;

  static constexpr auto record = http::record(
      "CreateExpenseDto", http::member("category", &CreateExpenseDto::category).at_most(kMaxExpenseCategoryText),
      http::member("label", &CreateExpenseDto::label).at_most(kMaxShortText),
      http::member("amount", &CreateExpenseDto::amount),
      http::member("note", &CreateExpenseDto::note).at_most(kMaxNotesText).or_default());
};

struct ExpensesQuery {
  std::optional<std::string> from;
  std::optional<std::string> to;

  static constexpr auto record =
      http::record("ExpensesQuery", http::member("from", &ExpensesQuery::from).at_most(kMaxShortText),
                   http::member("to", &ExpensesQuery::to).at_most(kMaxShortText))
          .last_query_value_wins();
};

// Both bounds, whatever they hold, select between them; otherwise the 300 newest.
http::Response list_expenses(const AppState& state, http::Request&, ExpensesQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  // One bound alone is ignored, not treated as an open range. A bare day as the upper bound leaves
  // out that day's rows, as a full timestamp sorts after its own prefix.
  if (query.from && query.to) {
    return list_reply(db::query_all(connection.db(), kBetween, db::from_row<Expense>, *query.from, *query.to));
  }
  return list_reply(db::query_all(connection.db(), kNewest, db::from_row<Expense>));
}

// The row, its read-back and its activity row commit together, so that a failed request
// leaves no expense to be entered and counted twice.
http::Response create_expense(const AppState& state, http::Request&, CreateExpenseDto dto, const auth::Claims& caller) {
  // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas NaN <= 0
  // would also be false and let it through. Zero and -5 are refused, 0.01 passes.
  if (!(dto.amount > 0)) throw ApiError::bad_request("le montant doit etre positif");
  // Called for its check alone: the result is not used, and the amount is stored as it was sent.
  bounds::checked_amount(dto.amount);
  const auto expense = db::write(*state.pool, [&](db::Write& write) {
    const auto id = new_id();
    // The author comes from the caller's claims, not from the body, so a client cannot enter an
    // expense under another user's id.
    db::exec(write.db(), kInsertExpense, id, dto.category, dto.label, dto.amount, dto.note, caller.sub,
             now_rfc3339(*state.clock));
    // The detail copies the label and amount as text instead of the expense's id, so it can be
    // read without the expense row. It goes through the same write, and a failure here undoes the
    // insert.
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "expense.created",
                            .module = "comptabilite",
                            .detail = dto.label + " " + decimal_text(dto.amount)});
    // query_one fits because the row was inserted in this transaction; reading it back returns the
    // values as the database holds them.
    return db::query_one(write.db(), kExpenseById, db::from_row<Expense>, id);
  });
  return record_reply(expense);
}

// Removed for good, without a trace; an unknown id is no error.
http::Response delete_expense(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  // The handler calls the guard itself, since this route goes through neither with_body nor
  // with_query; it has to stay ahead of the delete.
  require_admin_or_gerant(state, request);
  db::write_statement(*state.pool, kDeleteExpense, id);
  return ok_reply();
}

}  // namespace

void register_expense_routes(Routes& routes) {
  // Both wrappers take the guard before the handler, which is why list_expenses and create_expense
  // contain no role check.
  routes.get("/api/expenses", with_query<ExpensesQuery>(require_admin_or_gerant, list_expenses), Exec::Blocking);
  routes.post("/api/expenses", with_body<CreateExpenseDto>(require_admin_or_gerant, create_expense));
  routes.del("/api/expenses/:id", delete_expense);
}

}  // namespace zel::api
