#include "hosted/curl_handle.hpp"

#include <fmt/format.h>

#include "common/loaded_library.hpp"

namespace zel::hosted {
namespace {

// The soname of every libcurl since 7.16, whichever TLS library it was built with.
constexpr const char* kCurlLibrary = "libcurl.so.4";

template <class Function>
void resolve_curl(void* library, const char* file, const char* name, Function& function) {
  if (!find_function(library, name, function)) {
    throw CurlUnavailable(fmt::format("bibliotheque HTTPS {} incomplete ({})", file, name));
  }
}

}  // namespace

Curl load_curl(const char* file) {
  // Its initialisation lasts as long as the program.
  void* library = open_library(file);
  if (library == nullptr) throw CurlUnavailable(fmt::format("bibliotheque HTTPS {} introuvable", file));
  Curl c{};
  resolve_curl(library, file, "curl_global_init", c.global_init);
  resolve_curl(library, file, "curl_easy_init", c.easy_init);
  resolve_curl(library, file, "curl_easy_cleanup", c.easy_cleanup);
  resolve_curl(library, file, "curl_easy_setopt", c.easy_setopt);
  resolve_curl(library, file, "curl_easy_perform", c.easy_perform);
  resolve_curl(library, file, "curl_easy_getinfo", c.easy_getinfo);
  resolve_curl(library, file, "curl_easy_strerror", c.easy_strerror);
  resolve_curl(library, file, "curl_slist_append", c.slist_append);
  resolve_curl(library, file, "curl_slist_free_all", c.slist_free_all);
  resolve_curl(library, file, "curl_url", c.url);
  resolve_curl(library, file, "curl_url_cleanup", c.url_cleanup);
  resolve_curl(library, file, "curl_url_set", c.url_set);
  resolve_curl(library, file, "curl_url_get", c.url_get);
  resolve_curl(library, file, "curl_free", c.free);
  // Once, before any handle: its implicit initialisation is not thread-safe.
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw CurlUnavailable(fmt::format("bibliotheque HTTPS {} inutilisable", file));
  }
  return c;
}

const Curl& curl() {
  // A static whose initialisation throws is initialised again by the next call.
  static const Curl loaded = load_curl(kCurlLibrary);
  return loaded;
}

Easy make_easy() {
  const auto& c = curl();
  return Easy(c.easy_init(), c.easy_cleanup);
}

std::string describe_failure(CURLcode code, const char* error_buffer) {
  const char* text = curl().easy_strerror(code);
  return error_buffer[0] != '\0' ? fmt::format("{}: {}", text, error_buffer) : text;
}

}  // namespace zel::hosted
