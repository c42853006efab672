/*
 * Describes how request bodies become typed values for the order handlers. Each struct pairs its
 * fields with a static record that gives the member names, the bounds on their texts and which of
 * them have a default. with_body takes the struct as its type and hands the handler a filled one,
 * so a rule kept in the record need not be repeated there.
 */
#pragma once
// The bodies of the operations on an existing order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_bounds.hpp"
#include "http/record.hpp"
#include "orders/requests.hpp"

namespace zel::api {

struct AddOrderItemDto {
  std::string menu_item_id;
  // The 0 is only a starting value: unlike options and notes, this member is not marked
  // or_default.
  std::int64_t quantity = 0;
  std::vector<orders::SelectedOptionDto> options;
  std::optional<std::string> notes;

  static constexpr auto record =
      http::record("AddOrderItemDto", http::member("menu_item_id", &AddOrderItemDto::menu_item_id).at_most(kMaxIdText),
                   http::member("quantity", &AddOrderItemDto::quantity),
                   http::member("options", &AddOrderItemDto::options).or_default(),
                   http::member("notes", &AddOrderItemDto::notes).at_most(kMaxOrderNoteText).or_default());
};

struct UpdateItemDto {
  // The line's new quantity, not a difference: 2 on a line of 5 leaves 2.
  std::int64_t quantity = 0;

  static constexpr auto record = http::record("UpdateItemDto", http::member("quantity", &UpdateItemDto::quantity));
};

struct TransferTableDto {
  std::string table_id;

  static constexpr auto record =
      http::record("TransferTableDto", http::member("table_id", &TransferTableDto::table_id).at_most(kMaxIdText));
};

struct MergeOrdersDto {
  // The second order of the merge; the first is named by the path.
  std::string source_order_id;

  static constexpr auto record = http::record(
      "MergeOrdersDto", http::member("source_order_id", &MergeOrdersDto::source_order_id).at_most(kMaxIdText));
};

struct SplitOrderDto {
  std::vector<std::string> item_ids;

  static constexpr auto record =
      http::record("SplitOrderDto", http::member("item_ids", &SplitOrderDto::item_ids).at_most(kMaxIdText));
};

// Both members even in the array form, where they may be null.
struct UpdateOrderDto {
  // When neither note is given, update_notes writes nothing and answers with the order as stored.
  std::optional<std::string> notes_client;
  std::optional<std::string> notes_kitchen;

  static constexpr auto record =
      http::record(
          "UpdateOrderDto",
          http::member("notes_client", &UpdateOrderDto::notes_client).at_most(kMaxOrderNoteText).updating_stored(),
          http::member("notes_kitchen", &UpdateOrderDto::notes_kitchen).at_most(kMaxOrderNoteText).updating_stored())
          .updating("orders");
};

struct CancelOrderDto {
  // Only the length is bounded here. cancel_order refuses a reason that is empty once trimmed,
  // such as three spaces.
  std::string reason;

  static constexpr auto record =
      http::record("CancelOrderDto", http::member("reason", &CancelOrderDto::reason).at_most(kMaxReasonText));
};

}  // namespace zel::api
