#pragma once
// The libcurl handle both hosted-service transfers start from.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace zel::hosted {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new handle, the library initialised once first: its implicit initialisation is not
// thread-safe. Empty when the library could not make one.
Easy new_easy();

// The failure's text, with the transfer's own detail when the error buffer holds one.
std::string describe_failure(CURLcode code, const char* error_buffer);

}  // namespace zel::hosted
