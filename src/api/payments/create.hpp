#pragma once
// A payment's record, on its own so that the bench can run the route's work in-process beside
// the route.

#include <optional>
#include <string>

#include "auth/claims.hpp"
#include "common/text_bounds.hpp"
#include "http/record.hpp"
#include "payments/records.hpp"
#include "state/app_state.hpp"

namespace zel::api {

struct CreatePaymentDto {
  std::string order_id;
  std::string method;
  double amount = 0;
  std::optional<double> received_amount;
  double discount = 0;
  std::optional<std::string> idempotency_key;

  static constexpr auto record = http::record(
      "CreatePaymentDto", http::member("order_id", &CreatePaymentDto::order_id).at_most(kMaxIdText),
      http::member("method", &CreatePaymentDto::method).at_most(kMaxMethodText),
      http::member("amount", &CreatePaymentDto::amount),
      http::member("received_amount", &CreatePaymentDto::received_amount),
      http::member("discount", &CreatePaymentDto::discount).or_default(0.0),
      http::member("idempotency_key", &CreatePaymentDto::idempotency_key).at_most(kMaxKeyText).naming_stored());
};

// The payment of a request whose refusals without the database have passed, in one write
// transaction with the order's move to paid when it covers the order, which announces the
// payment and the move; a replay answers the stored payment and announces nothing, whatever
// the key's length. Throws ApiError for a refusal and db::DbError.
payments::Payment record_payment(const AppState& state, const auth::Claims& caller, const CreatePaymentDto& dto);

}  // namespace zel::api
