#pragma once
// The libcurl handle both hosted-service transfers start from, and the library's functions.

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace zel::hosted {

// Linked, libcurl and the twenty libraries it needs would be loaded by every start of the
// program, for transfers made now and then: it is loaded with the first one instead. The
// functions are typed from its own header.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
};

// The library could not be loaded; its text says so in French.
struct CurlUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Loads the library from `file` and initialises it; throws CurlUnavailable.
Curl load_curl(const char* file);

// The system's libcurl, loaded once; a failed load is tried again by the next transfer.
// Throws CurlUnavailable.
const Curl& curl();

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new handle, empty when the library could not make one. Throws CurlUnavailable.
Easy make_easy();

// A new handle, or Error(unreachable, ...) without the library: the service is then as out of
// reach as without a network, and said so alike; Error(no_client, ...) when it makes none.
template <class Error, class Failure>
Easy new_easy(Failure unreachable, Failure no_client) {
  Easy handle(nullptr, nullptr);
  try {
    handle = make_easy();
  } catch (const CurlUnavailable& e) {
    throw Error(unreachable, e.what());
  }
  if (!handle) throw Error(no_client, "impossible d'initialiser le client HTTPS");
  return handle;
}

// The failure's text, with the transfer's own detail when the error buffer holds one.
std::string describe_failure(CURLcode code, const char* error_buffer);

}  // namespace zel::hosted
