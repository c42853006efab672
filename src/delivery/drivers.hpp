#pragma once
// The drivers' status (delivery_drivers.status) as deliveries move it. The driver routes own
// the rest of the table.

#include <cstdint>
#include <string>

#include "db/database.hpp"

namespace zel::delivery {

inline constexpr const char* kDriverOnTheRoad = "en_livraison";
inline constexpr const char* kDriverBack = "de_retour";

// Sets the driver's status and updated_at, whatever the status was. Throws db::DbError.
void set_driver_status(db::Database& db, const std::string& driver_id, const char* status, const std::string& now);

// The driver's tickets still to deliver: assigned or out. Throws db::DbError.
std::int64_t open_ticket_count(db::Database& db, const std::string& driver_id);

}  // namespace zel::delivery
