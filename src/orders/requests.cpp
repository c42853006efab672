/*
 * Option lists go to their stored JSON text and back; the keys written by hand must stay those of
 * SelectedOptionDto::record, by which the reader decodes them.
 */
#include "orders/requests.hpp"

#include "common/json_writer.hpp"
#include "http/readers.hpp"

namespace zel::orders {

std::string options_json_text(const std::vector<SelectedOptionDto>& options) {
  std::string text;
  JsonWriter out(text);
  out.begin_array();
  for (const auto& option : options) {
    out.begin_object().field("name", option.name).field("price_delta", option.price_delta).end_object();
  }
  out.end_array();
  return text;
}

std::optional<std::vector<SelectedOptionDto>> read_stored_options(std::string_view text) {
  return http::read_record_text<std::vector<SelectedOptionDto>>(text);
}

}  // namespace zel::orders
