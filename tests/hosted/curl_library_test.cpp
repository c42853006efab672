#include <gtest/gtest.h>

#include "hosted/curl_handle.hpp"

namespace zel::hosted {
namespace {

TEST(CurlLibrary, AMissingOrForeignLibraryIsRefusedInFrench) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"libcurl-absent.so.4", "bibliotheque HTTPS libcurl-absent.so.4 introuvable"},
      {"libc.so.6", "bibliotheque HTTPS libc.so.6 incomplete (curl_global_init)"},
  };
  for (const auto& c : cases) {
    try {
      load_curl(c.file);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const CurlUnavailable& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(CurlLibrary, TheSystemLibraryMakesHandles) {
  const auto handle = make_easy();
  ASSERT_TRUE(handle);
  EXPECT_STREQ(curl().easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace zel::hosted
