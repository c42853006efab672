#pragma once
// A row of the printer register, and the port a print goes to.

#include <cstdint>
#include <optional>
#include <string>

#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::printing {

// A printer as its registration gives it: the request's members, which the stored row holds too.
struct NewPrinter {
  std::string name;
  std::string type;
  std::string connection_type;
  std::optional<std::string> path;
  std::optional<std::string> ip_address;
  std::optional<std::int64_t> port;
  std::string paper_size;
  std::optional<std::string> assigned_module;
};

struct Printer : NewPrinter {
  std::string id;
  std::string status;
  std::int64_t is_default = 0;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields =
      db::fields(db::field("id", &Printer::id), db::field("name", &Printer::name), db::field("type", &Printer::type),
                 db::field("connection_type", &Printer::connection_type), db::field("path", &Printer::path),
                 db::field("ip_address", &Printer::ip_address), db::field("port", &Printer::port),
                 db::field("paper_size", &Printer::paper_size), db::field("status", &Printer::status),
                 db::field("is_default", &Printer::is_default), db::field("assigned_module", &Printer::assigned_module),
                 db::field("created_at", &Printer::created_at), db::field("updated_at", &Printer::updated_at));

  static Printer from_row(const db::Row& row) { return db::from_row<Printer>(row); }
};

// The printer of that id; none when unregistered. Throws db::DbError.
std::optional<Printer> find_printer(db::Database& db, const std::string& id);

}  // namespace zel::printing
