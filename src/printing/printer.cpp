/*
 * Reads one printer by id, with the id bound as a parameter and the columns mapped by
 * Printer::from_row.
 */
#include "printing/printer.hpp"

namespace zel::printing {

std::optional<Printer> find_printer(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM printers WHERE id = ?", Printer::from_row, id);
}

}  // namespace zel::printing
