#pragma once
// A row of the printer register, and the port a print goes to.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "db/statement.hpp"

namespace zel::printing {

struct Printer {
  std::string id;
  std::string name;
  std::string type;
  std::string connection_type;
  std::optional<std::string> path;
  std::optional<std::string> ip_address;
  std::optional<std::int64_t> port;
  std::string paper_size;
  std::string status;
  std::int64_t is_default = 0;
  std::optional<std::string> assigned_module;
  std::string created_at;
  std::string updated_at;

  static Printer from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

// The printer of that id; none when unregistered. Throws db::DbError.
std::optional<Printer> find_printer(db::Database& db, const std::string& id);

}  // namespace zel::printing
