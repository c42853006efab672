#pragma once
// The delivery drivers (delivery_drivers): their record, and their status as deliveries and
// settlements move it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::delivery {

inline constexpr const char* kDriverAvailable = "disponible";
inline constexpr const char* kDriverOnTheRoad = "en_livraison";
inline constexpr const char* kDriverBack = "de_retour";

// One of the five words the table allows, byte for byte.
bool is_driver_status(std::string_view word);

// A row of delivery_drivers; the login link is written before the times.
struct Driver {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle;
  std::string status;
  std::int64_t active = 1;
  std::optional<std::string> user_id;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields =
      db::fields(db::field("id", &Driver::id), db::field("name", &Driver::name), db::field("phone", &Driver::phone),
                 db::field("vehicle", &Driver::vehicle), db::field("status", &Driver::status),
                 db::field("active", &Driver::active), db::field("user_id", &Driver::user_id),
                 db::field("created_at", &Driver::created_at), db::field("updated_at", &Driver::updated_at));

  static Driver from_row(const db::Row& row) { return db::from_row<Driver>(row); }
};

struct NewDriver {
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> vehicle;
  std::optional<std::string> user_id;
};

// Every driver, inactive ones too, by name. Throws db::DbError.
std::vector<Driver> list_drivers(db::Database& db);
std::optional<Driver> find_driver(db::Database& db, const std::string& id);
// Available and active, created and updated at `now`. Throws db::DbError.
void insert_driver(db::Database& db, const std::string& id, const NewDriver& driver, const std::string& now);

// Sets the driver's status and updated_at, whatever the status was. Throws db::DbError.
void set_driver_status(db::Database& db, const std::string& driver_id, const char* status, const std::string& now);
void touch_driver(db::Database& db, const std::string& driver_id, const std::string& now);

// The driver's tickets still to deliver: assigned or out. Throws db::DbError.
std::int64_t open_ticket_count(db::Database& db, const std::string& driver_id);

// Drivers out on a delivery, active or not. Throws db::DbError.
std::int64_t drivers_out(db::Database& db);

}  // namespace zel::delivery
