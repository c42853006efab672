#pragma once
// The request of an order's creation and the option record that its lines store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_bounds.hpp"
#include "http/record.hpp"

namespace zel::orders {

// One chosen option of a line; also what options_json stores, one object per option.
struct SelectedOptionDto {
  std::string name;
  double price_delta = 0;

  static constexpr auto record = http::record(
      "SelectedOptionDto", http::member("name", &SelectedOptionDto::name).at_most(kMaxOptionText).naming_stored(),
      http::member("price_delta", &SelectedOptionDto::price_delta));
};

struct NewOrderItemDto {
  std::string menu_item_id;
  std::int64_t quantity = 0;
  std::vector<SelectedOptionDto> options;
  std::optional<std::string> notes;

  static constexpr auto record =
      http::record("NewOrderItemDto", http::member("menu_item_id", &NewOrderItemDto::menu_item_id).at_most(kMaxIdText),
                   http::member("quantity", &NewOrderItemDto::quantity),
                   http::member("options", &NewOrderItemDto::options).or_default(),
                   http::member("notes", &NewOrderItemDto::notes).at_most(kMaxOrderNoteText).or_default());
};

inline constexpr const char* kDefaultOrderType = "dine_in";
inline constexpr const char* kDefaultOrderChannel = "sur_place";

struct CreateOrderDto {
  std::optional<std::string> table_id;
  std::string source;
  std::optional<std::string> notes_client;
  std::vector<NewOrderItemDto> items;
  std::optional<std::string> guest_token;
  std::string order_type = kDefaultOrderType;
  std::string order_channel = kDefaultOrderChannel;
  std::optional<std::string> idempotency_key;
  // Set by the route from the caller's rights, never read from the request: a staff line may
  // then carry an option that lowers its price.
  bool may_discount = false;

  // The array form may stop after source.
  static constexpr auto record = http::record(
      "CreateOrderDto", http::member("table_id", &CreateOrderDto::table_id).at_most(kMaxIdText),
      http::member("source", &CreateOrderDto::source).at_most(kMaxShortText),
      http::member("notes_client", &CreateOrderDto::notes_client).at_most(kMaxOrderNoteText).or_default(),
      http::member("items", &CreateOrderDto::items).or_default(),
      http::member("guest_token", &CreateOrderDto::guest_token).at_most(kMaxIdText).or_default(),
      http::member("order_type", &CreateOrderDto::order_type).at_most(kMaxShortText).or_default(kDefaultOrderType),
      http::member("order_channel", &CreateOrderDto::order_channel)
          .at_most(kMaxShortText)
          .or_default(kDefaultOrderChannel),
      http::member("idempotency_key", &CreateOrderDto::idempotency_key)
          .at_most(kMaxKeyText)
          .naming_stored()
          .or_default());
};

// The options_json text of a line: a compact array of {"name", "price_delta"}, "[]" for none.
std::string options_json_text(const std::vector<SelectedOptionDto>& options);

// A stored options_json text read back: exactly one array of options with only blanks around
// it; none for any other text.
std::optional<std::vector<SelectedOptionDto>> read_stored_options(std::string_view text);

}  // namespace zel::orders
