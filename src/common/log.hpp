#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace zel {

inline constexpr const char* kLogTarget = "zel_davud_lib";

// The logger of a target ("zel_davud_lib", "zel_davud_lib::backup", ...), created on first
// use with the sinks of the default logger.
std::shared_ptr<spdlog::logger> logger(const std::string& target = kLogTarget);

}  // namespace zel
