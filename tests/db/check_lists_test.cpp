/*
 * Runs all the embedded migrations on a new SQLite file and then tries the CHECK lists of its
 * tables by updating one column at a time. A listed value has to pass, another has to fail with
 * the expected message, and the compiled update must not open a temporary b-tree. One connection
 * and its rows serve the whole table of cases, so the order of the entries matters.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

// row is null when an earlier entry has already inserted a row in the same table, as for the later
// columns of orders; such an entry has to stay after the one that inserts.
struct CheckedList {
  const char* table;
  const char* row;  // one row of the table, inserted once
  const char* column;
  std::vector<std::string> values;
};

// The lists the migrations rewrote as equalities, with the values they held before.
const std::vector<CheckedList> kCheckedLists = {
    {"orders",
     "INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES ('o', 'N', 'caisse', 't', 't')",
     "source",
     {"client_qr", "serveur", "caisse", "gerant", "interne"}},
    {"orders",
     nullptr,
     "status",
     {"draft", "sent", "kitchen_accepted", "preparing", "ready", "served", "bill_requested", "paid", "cancelled"}},
    {"orders", nullptr, "order_type", {"dine_in", "takeaway", "delivery"}},
    {"orders", nullptr, "order_channel", {"sur_place", "telephone", "whatsapp", "facebook", "instagram", "autre"}},
    {"order_items",
     "INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, created_at) VALUES ('i', 'o', 'P', 1, 't')",
     "status",
     {"pending", "preparing", "ready", "served", "cancelled"}},
    {"stock_movements",
     "INSERT INTO stock_movements (id, stock_item_id, movement_type, quantity, created_at) VALUES ('m', 's', 'perte', "
     "1, "
     "'t')",
     "movement_type",
     {"entree", "sortie", "ajustement", "perte"}},
    {"payments",
     "INSERT INTO payments (id, order_id, method, amount, created_at) VALUES ('p', 'o', 'carte', 1, 't')",
     "method",
     {"especes", "mobile_money", "carte", "virement", "credit_client", "offert", "autre"}},
    {"restaurant_tables",
     "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES ('t', 'z', '1', 'q', 't')",
     "status",
     {"libre", "occupee", "reservee", "commande_en_cours", "en_preparation", "prete_a_servir", "addition_demandee",
      "paiement_en_attente", "a_nettoyer"}},
    {"table_sessions",
     "INSERT INTO table_sessions (id, table_id, guest_token, created_at, expires_at) VALUES ('g', 't', 'k', 't', 't')",
     "status",
     {"active", "closed", "expired"}},
    {"kiosk_sessions",
     "INSERT INTO kiosk_sessions (id, kiosk_device_id, created_at, expires_at) VALUES ('k', 'd', 't', 't')",
     "status",
     {"active", "converted", "expired", "cancelled"}},
    {"table_holds",
     "INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, created_at, expires_at) VALUES ('h', "
     "'t', 'd', 'k', 't', 't')",
     "status",
     {"active", "converted", "expired", "cancelled"}},
};

// "column IN ('a', 'b')", the text the engine gave a refusal of the list.
std::string list_text(const CheckedList& list) {
  // The order of the values and the blank after the comma are part of the text compared. For
  // table_sessions it gives status IN ('active', 'closed', 'expired').
  std::string text = std::string(list.column) + " IN (";
  for (std::size_t i = 0; i < list.values.size(); ++i) text += (i == 0 ? "'" : ", '") + list.values[i] + "'";
  return text + ")";
}

// Returns the engine's message, or an empty text when the update went through. A statement that
// does not even compile, for instance through a misspelt column, also comes back as a message and
// so fails the check for accepted values.
std::string refusal_of(SQLite::Database& db, const std::string& update, const std::string& value) {
  try {
    SQLite::Statement statement(db, update);
    statement.bind(1, value);
    statement.exec();
  } catch (const SQLite::Exception& e) {
    return e.what();
  }
  return {};
}

// Each statement that checks an IN list of more than two values first builds a temporary
// b-tree of it; the rewritten lists must take the same values, refuse the others with the
// same message, and need no such b-tree.
TEST(CheckLists, TakeTheSameValuesAndRefuseTheOthersWithTheSameMessageWithoutATemporaryTree) {
  // Declared before the database so that it is destroyed after it: the connection is closed by the
  // time the directory goes.
  test::TempDir dir;
  SQLite::Database db((dir.path() / "replayed.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  run_migrations(db, embedded_migrations());
  for (const auto& list : kCheckedLists) {
    SCOPED_TRACE(std::string(list.table) + "." + list.column);
    // The row is what gives the checks something to test: an UPDATE on an empty table changes
    // nothing and would succeed with any value. Some rows name parents that are not inserted here,
    // such as stock item s, so this relies on foreign keys not being enforced on the connection.
    if (list.row != nullptr) db.exec(list.row);
    const auto update = std::string("UPDATE ") + list.table + " SET " + list.column + " = ?";
    for (const auto& value : list.values) EXPECT_EQ(refusal_of(db, update, value), "") << value;
    EXPECT_EQ(refusal_of(db, update, "autre chose"), "CHECK constraint failed: " + list_text(list));
    // A trailing blank, as in "client_qr ", is enough for a refusal, so the comparison has to stay
    // exact.
    EXPECT_EQ(refusal_of(db, update, std::string(list.values.front()) + " "),
              "CHECK constraint failed: " + list_text(list));

    // EXPLAIN lists the compiled program without running it, so the parameter can stay unbound.
    // Column 1 holds the opcode, and OpenEphemeral is the one that opens a temporary b-tree.
    SQLite::Statement plan(db, "EXPLAIN " + update);
    while (plan.executeStep()) EXPECT_NE(plan.getColumn(1).getString(), "OpenEphemeral");
  }
  // Answers a single row with ok when it finds nothing wrong. ASSERT stops the test if no row
  // comes, since the column could not be read then.
  SQLite::Statement integrity(db, "PRAGMA integrity_check");
  ASSERT_TRUE(integrity.executeStep());
  EXPECT_EQ(integrity.getColumn(0).getString(), "ok");
}

}  // namespace
}  // namespace zel::db
