#pragma once

#include <exception>
#include <string>

#include "http/message.hpp"

namespace zel::http {

// A refusal of the HTTP layer itself: plain text, not an API error.
struct Rejection : std::exception {
  unsigned status;
  std::string text;
  Rejection(unsigned s, std::string t) : status(s), text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  Response response() const { return Response::text(status, text); }
};

}  // namespace zel::http
