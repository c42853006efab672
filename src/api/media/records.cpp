/*
 * Converts a promotional medium between its stored row and its JSON form. Reading looks columns up
 * by name, so their order in the table does not matter, and the JSON keys are the same names in
 * the same order.
 */
#include "api/media/records.hpp"

namespace zel::api {

PromoMedia PromoMedia::from_row(const db::Row& row) {
  // Designated initializers must follow the struct's declaration order. The category and the two
  // hours are read as optionals, since a medium may have none.
  return PromoMedia{
      .id = row.get<std::string>("id"),
      .title = row.get<std::string>("title"),
      .kind = row.get<std::string>("kind"),
      .file_path = row.get<std::string>("file_path"),
      .category = row.get<std::optional<std::string>>("category"),
      .active = row.get<std::int64_t>("active"),
      .start_hour = row.get<std::optional<std::int64_t>>("start_hour"),
      .end_hour = row.get<std::optional<std::int64_t>>("end_hour"),
      .context = row.get<std::string>("context"),
      .sort_order = row.get<std::int64_t>("sort_order"),
      .created_at = row.get<std::string>("created_at"),
      .placement = row.get<std::string>("placement"),
  };
}

void PromoMedia::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("title", title)
      .field("kind", kind)
      .field("file_path", file_path)
      .field("category", category)
      .field("active", active)
      .field("start_hour", start_hour)
      .field("end_hour", end_hour)
      .field("context", context)
      .field("sort_order", sort_order)
      .field("created_at", created_at)
      .field("placement", placement)
      .end_object();
}

}  // namespace zel::api
