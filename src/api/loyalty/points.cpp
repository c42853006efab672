/*
 * Credits and debits loyalty points over two staff-only POST routes. Each handler checks its input
 * first, then does its reads, its balance change, its movement row and the final read-back inside
 * one db::write, so that the balance and its history move together. Earning finds the account by
 * trimmed phone and creates it when absent; redeeming takes an id from the path and needs an
 * existing account. Both reply with the customer row as read after the change.
 */
#include <cmath>
#include <limits>

#include "api/guards.hpp"
#include "api/loyalty/records.hpp"
#include "api/loyalty/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/saturating.hpp"
#include "common/text.hpp"

namespace zel::api::loyalty {
namespace {

constexpr const char* kInsertCustomer =
    "INSERT INTO loyalty_customers (id, phone, name, points, visit_count, total_spent, created_at) "
    "VALUES (?, ?, ?, 0, 0, 0, ?)";
constexpr const char* kRename = "UPDATE loyalty_customers SET name = ? WHERE id = ?";
// Points are set to a total computed in C++, where the sum can saturate, while visits and spending
// are increments. The total rests on a balance read earlier, so that read must stay in the same
// write.
constexpr const char* kCredit =
    "UPDATE loyalty_customers SET points = ?, visit_count = visit_count + 1, total_spent = total_spent + ? "
    "WHERE id = ?";
// The balance test and the subtraction are one statement: two redemptions never share a balance.
constexpr const char* kDebit = "UPDATE loyalty_customers SET points = points - ?1 WHERE id = ?2 AND points >= ?1";
constexpr const char* kInsertMovement =
    "INSERT INTO loyalty_transactions (id, customer_id, order_id, points_delta, reason, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?)";

struct EarnDto {
  std::string phone;
  std::optional<std::string> name;
  std::optional<std::string> order_id;
  double amount = 0;

  static constexpr auto record = http::record("EarnDto", http::member("phone", &EarnDto::phone).at_most(kMaxPhoneText),
                                              http::member("name", &EarnDto::name).at_most(kMaxShortText),
                                              http::member("order_id", &EarnDto::order_id).at_most(kMaxIdText),
                                              http::member("amount", &EarnDto::amount));
};

struct RedeemDto {
  std::int64_t points = 0;
  std::optional<std::string> reason;

  static constexpr auto record = http::record("RedeemDto", http::member("points", &RedeemDto::points),
                                              http::member("reason", &RedeemDto::reason).at_most(kMaxReasonText));
};

// One point per whole 1000 of the purchase.
std::int64_t points_earned(double amount) { return saturated_int64(std::floor(amount / 1000.0)); }

// The earned points come from a positive amount, so an overflow can only go upward and the balance
// sticks at the int64 maximum instead of wrapping to a negative one.
std::int64_t saturating_add(std::int64_t balance, std::int64_t earned) {
  std::int64_t sum = 0;
  return __builtin_add_overflow(balance, earned, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// The account of the phone, created or renamed as the credit asks.
LoyaltyCustomer account_for(db::Database& db, const Clock& clock, const std::string& phone,
                            const std::optional<std::string>& name) {
  auto customer = db::query_optional(db, kCustomerByPhone, db::from_row<LoyaltyCustomer>, phone);
  if (!customer) {
    const auto id = new_id();
    // The account starts at zero points and visits; the caller's credit then counts this first
    // purchase.
    db::exec(db, kInsertCustomer, id, phone, name, now_rfc3339(clock));
    return db::query_one(db, kCustomerById, db::from_row<LoyaltyCustomer>, id);
  }
  // An absent or empty name keeps the stored one. After a rename the returned record still holds
  // the old name, which is why earn reads the row again for its reply.
  if (name && !name->empty()) db::exec(db, kRename, *name, customer->id);
  return std::move(*customer);
}

http::Response earn(const AppState& state, http::Request&, EarnDto dto, const auth::Claims&) {
  const auto phone = trim_white_space(dto.phone);
  if (phone.empty()) throw ApiError::bad_request("numero de telephone requis");
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negatives.
  if (!(dto.amount > 0)) throw ApiError::bad_request("le montant doit etre positif");
  const double amount = bounds::checked_amount(dto.amount);

  const auto after = db::write(*state.pool, [&](db::Database& db) {
    const auto customer = account_for(db, *state.clock, phone, dto.name);
    // An amount of 2500 earns 2 points and 999 earns 0; the latter still adds a visit, the
    // spending and a movement with a delta of 0.
    const auto earned = points_earned(amount);
    db::exec(db, kCredit, saturating_add(customer.points, earned), amount, customer.id);
    db::exec(db, kInsertMovement, new_id(), customer.id, dto.order_id, earned, "achat", now_rfc3339(*state.clock));
    return db::query_one(db, kCustomerById, db::from_row<LoyaltyCustomer>, customer.id);
  });
  return record_reply(after);
}

http::Response redeem(const AppState& state, http::Request& request, RedeemDto dto, const auth::Claims&) {
  if (dto.points < 1) throw ApiError::bad_request("le nombre de points doit etre positif");
  const std::string id(request.param("id"));

  const auto after = db::write(*state.pool, [&](db::Database& db) {
    // The debit changes no row both for an unknown id and for a short balance; this lookup tells
    // the 404 from the 400.
    if (!find_customer(db, id)) throw ApiError::not_found("client fidelite");
    // With 50 points stored, a request for 80 matches no row and throws before a movement is
    // written.
    if (db::exec(db, kDebit, dto.points, id) == 0) throw ApiError::bad_request("solde de points insuffisant");
    // The delta is negative for a redemption. Points are at least 1 here, so the negation cannot
    // overflow.
    db::exec(db, kInsertMovement, new_id(), id, std::nullopt, -dto.points, dto.reason.value_or("utilisation"),
             now_rfc3339(*state.clock));
    return db::query_one(db, kCustomerById, db::from_row<LoyaltyCustomer>, id);
  });
  return record_reply(after);
}

}  // namespace

void register_point_routes(Routes& routes) {
  routes.post("/api/loyalty/earn", with_body<EarnDto>(require_staff, earn));
  routes.post("/api/loyalty/customers/:id/redeem", with_body<RedeemDto>(require_staff, redeem));
}

}  // namespace zel::api::loyalty
