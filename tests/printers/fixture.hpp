/*
 * Adds printers to the devices fixture by writing their rows directly, so tests can store values
 * such as port 70000 or a missing address.
 */
#pragma once
// The devices fixture with printers registered by SQL.

#include <optional>
#include <string>

#include "devices/fixture.hpp"

namespace zel::test {

class Printers : public Devices {
 protected:
  struct PrinterSpec {
    std::string name = "Caisse";
    std::string type = "caisse";
    std::string connection_type = "network";
    std::optional<std::string> ip_address = "127.0.0.1";
    std::optional<std::int64_t> port{};
    int is_default = 0;
  };

  std::string printer(const PrinterSpec& spec) {
    const auto id = new_id();
    // Address and port are written into the statement's text to allow NULL, so an address must not
    // contain a quote.
    sql("INSERT INTO printers (id, name, type, connection_type, ip_address, port, is_default, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, " +
            (spec.ip_address ? "'" + *spec.ip_address + "'" : "NULL") + ", " +
            (spec.port ? std::to_string(*spec.port) : "NULL") + ", ?, 't0', 't0')",
        id, spec.name, spec.type, spec.connection_type, spec.is_default);
    return id;
  }
  // The name goes into the query as it stands, so an expression such as "status || updated_at"
  // works too.
  std::string column(const std::string& id, const std::string& name) {
    return sql_text("SELECT " + name + " FROM printers WHERE id = ?", id);
  }
};

}  // namespace zel::test
