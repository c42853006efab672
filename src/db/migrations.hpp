#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace zel::db {

inline constexpr const char* kMigrationTable = "schema_migrations";

struct Migration {
  std::int64_t version;
  std::string description;
  std::string_view sql;
  std::array<unsigned char, 48> checksum;  // SHA-384 of the SQL text's bytes
};

class MigrationError : public std::runtime_error {
 public:
  // With the engine's extended code and the system's error when the engine failed.
  explicit MigrationError(const std::string& what, int extended_code = 0, int system_errno = 0)
      : std::runtime_error(what), extended_code_(extended_code), system_errno_(system_errno) {}

  int extended_code() const { return extended_code_; }
  int system_errno() const { return system_errno_; }

 private:
  int extended_code_;
  int system_errno_;
};

// Reads "NNNN_some_description.sql" into a migration; throws std::invalid_argument otherwise.
Migration make_migration(std::string_view file_name, std::string_view sql);

// The whole schema after the migrations up to `version`, as one script.
struct SchemaSnapshot {
  std::int64_t version;
  std::string_view sql;
};

// The migrations carried inside the program, in ascending version order.
std::vector<Migration> embedded_migrations();

// The schema carried beside them ("migrations/schema/current.sql", written by scripts/write-schema).
SchemaSnapshot embedded_schema();

// Applies, in order, every migration the database has not recorded; refuses a database whose
// records do not match the program's migrations. Throws MigrationError.
void run_migrations(SQLite::Database& db, std::span<const Migration> migrations);

// The same, except that a database holding nothing yet gets `fresh` in one transaction, with the
// records of the migrations it covers written as if each had run; later ones are then applied.
void run_migrations(SQLite::Database& db, std::span<const Migration> migrations, const SchemaSnapshot& fresh);

// True when the database has recorded every migration, each as the program has it, and none
// other: nothing to apply. Reads only; false when it cannot tell.
bool is_up_to_date(SQLite::Database& db, std::span<const Migration> migrations);

// Dates every record now: a database copied from the one the build migrated was installed now.
void date_records_now(SQLite::Database& db);

}  // namespace zel::db
