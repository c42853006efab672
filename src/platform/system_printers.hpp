#pragma once
// The printers installed on this machine, as the print system lists them.

#include <chrono>
#include <string>
#include <vector>

namespace zel::platform {

inline constexpr std::chrono::seconds kPrinterListingLimit{10};

// Runs "lpstat -e" (found on PATH, no shell) and answers its lines, trimmed, blank ones
// dropped, invalid UTF-8 replaced, in order. Never fails: a program that is missing, ends
// with a non-zero status or has not both closed its output and ended within `limit` (it and
// whatever it started are then killed) gives [].
std::vector<std::string> list_system_printers(std::chrono::milliseconds limit = kPrinterListingLimit);

// The names in a listing's output, as above.
std::vector<std::string> printer_names(std::string_view output);

}  // namespace zel::platform
