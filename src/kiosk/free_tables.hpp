#pragma once
// The tables a kiosk may offer a party now: libre, large enough, with no hold or waitlist offer
// in force, no live guest session and no live reservation due within the buffer, in the zones
// the kiosk may show; in display order, the first one recommended when that is on.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/record.hpp"
#include "events/env.hpp"
#include "kiosk/device.hpp"

namespace zel::kiosk {

struct FreeTable {
  std::string id;
  std::string zone_id;
  std::string zone_name;
  std::int64_t floor_level = 0;
  std::string floor_label;
  std::string number;
  std::int64_t seats = 0;
  bool recommended = false;  // the first one, when the kiosk recommends

  static constexpr auto fields =
      db::fields(db::field("id", &FreeTable::id), db::field("zone_id", &FreeTable::zone_id),
                 db::field("zone_name", &FreeTable::zone_name), db::field("floor_level", &FreeTable::floor_level),
                 db::field("floor_label", &FreeTable::floor_label), db::field("number", &FreeTable::number),
                 db::field("seats", &FreeTable::seats), db::field("recommended", &FreeTable::recommended).not_in_row());
};

// Throws db::DbError.
std::vector<FreeTable> find_free_tables(const events::Env& env, const KioskDevice& device, const nlohmann::json& kiosk,
                                        std::int64_t party_size);

}  // namespace zel::kiosk
