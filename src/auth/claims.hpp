#pragma once

#include <cstdint>
#include <string>

namespace zel::auth {

// The payload of a session token, and the authenticated caller of a request.
struct Claims {
  std::string sub;        // the user's id
  std::string role;       // role text
  std::string name;       // display name at the time of issue
  std::uint64_t exp = 0;  // expiry, seconds since the epoch
};

}  // namespace zel::auth
