#pragma once
// The code that the server's own stand-in for the hosted e-mail verification wrote to the log,
// read the way the machine's owner reads it.

#include <string>

#include "support/log_capture.hpp"

namespace zel::test {

// The code of the last warning "code de verification pour EMAIL : CODE (valable 10 minutes)";
// empty when none names that address.
inline std::string logged_code(const LogCapture& log, const std::string& email) {
  const auto prefix = "code de verification pour " + email + " : ";
  const std::string suffix = " (valable 10 minutes)";
  std::string code;
  for (const auto& record : log.records()) {
    const auto& text = record.message;
    if (record.level == spdlog::level::warn && text.starts_with(prefix) && text.ends_with(suffix) &&
        text.size() >= prefix.size() + suffix.size()) {
      code = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    }
  }
  return code;
}

}  // namespace zel::test
