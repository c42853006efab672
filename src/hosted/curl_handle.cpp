#include "hosted/curl_handle.hpp"

#include <mutex>

#include <fmt/format.h>

namespace zel::hosted {

Easy new_easy() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return Easy(curl_easy_init(), curl_easy_cleanup);
}

std::string describe_failure(CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? fmt::format("{}: {}", curl_easy_strerror(code), error_buffer)
                                 : curl_easy_strerror(code);
}

}  // namespace zel::hosted
