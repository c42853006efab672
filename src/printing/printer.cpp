#include "printing/printer.hpp"

namespace zel::printing {

Printer Printer::from_row(const db::Row& row) {
  return {.id = row.get<std::string>("id"),
          .name = row.get<std::string>("name"),
          .type = row.get<std::string>("type"),
          .connection_type = row.get<std::string>("connection_type"),
          .path = row.get<std::optional<std::string>>("path"),
          .ip_address = row.get<std::optional<std::string>>("ip_address"),
          .port = row.get<std::optional<std::int64_t>>("port"),
          .paper_size = row.get<std::string>("paper_size"),
          .status = row.get<std::string>("status"),
          .is_default = row.get<std::int64_t>("is_default"),
          .assigned_module = row.get<std::optional<std::string>>("assigned_module"),
          .created_at = row.get<std::string>("created_at"),
          .updated_at = row.get<std::string>("updated_at")};
}

void Printer::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("name", name)
      .field("type", type)
      .field("connection_type", connection_type)
      .field("path", path)
      .field("ip_address", ip_address)
      .field("port", port)
      .field("paper_size", paper_size)
      .field("status", status)
      .field("is_default", is_default)
      .field("assigned_module", assigned_module)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .end_object();
}

std::optional<Printer> find_printer(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM printers WHERE id = ?", Printer::from_row, id);
}

}  // namespace zel::printing
