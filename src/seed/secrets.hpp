#pragma once

#include <string>

namespace zel::seed {

// Secrets handed out once with the demo accounts, from the system's strong random source.
std::string generate_password();  // 12 letters and digits, no look-alike characters
std::string generate_pin();       // exactly 8 decimal digits

}  // namespace zel::seed
