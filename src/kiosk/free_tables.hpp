#pragma once
// The tables a kiosk may offer a party now: libre, large enough, with no hold or waitlist offer
// in force, no live guest session and no live reservation due within the buffer, in the zones
// the kiosk may show; in display order, the first one recommended when that is on.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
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
  bool recommended = false;

  void write(JsonWriter& out) const;
};

// Throws db::DbError.
std::vector<FreeTable> find_free_tables(const events::Env& env, const KioskDevice& device, const nlohmann::json& kiosk,
                                        std::int64_t party_size);

}  // namespace zel::kiosk
