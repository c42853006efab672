/*
 * Checks which content type a file name gets and how the server answers for its two sources of
 * files: the interface embedded in the program and the media folder on disk. The type table calls
 * the function directly, while the tests on ServedFiles send HTTP requests to a server of their
 * own. A path that names no interface file answers with the index page and status 200, so a status
 * alone cannot show that a file was found; the tests compare types or bodies as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "embedded/embedded.hpp"
#include "static_files/content_type.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

// Only the text after the last dot counts, in either case: "archive.tar.gz" is looked up as "gz"
// and falls to the octet-stream default, while "PHOTO.JPG" is still a JPEG.
TEST(ContentType, ByTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-1a2b.js", "application/javascript; charset=utf-8"},
      {"x.mjs", "application/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"manifest.webmanifest", "application/json; charset=utf-8"},
      {"a.map", "application/json; charset=utf-8"},
      {"PHOTO.JPG", "image/jpeg"},
      {"p.jpeg", "image/jpeg"},
      {"i.webp", "image/webp"},
      {"i.svg", "image/svg+xml"},
      {"f.woff2", "font/woff2"},
      {"clip.mov", "video/quicktime"},
      {"archive.tar.gz", "application/octet-stream"},
      {"ends-with-dot.", "application/octet-stream"},
      {"png", "image/png"},  // no dot: the whole name is the extension
      {"README", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(static_files::content_type_for(name), type) << name;
}

// Returns the first match without a leading slash, or an empty string when nothing matches, so
// callers check for emptiness before building a target from it.
std::string asset_with_suffix(const std::string& suffix) {
  for (const auto& f : embedded::dist::files()) {
    if (f.path.starts_with("assets/") && f.path.ends_with(suffix)) return std::string(f.path);
  }
  return "";
}

class ServedFiles : public ::testing::Test {
 protected:
  void store_media(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(server.data_dir() / "media");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before a request asks for it.
    std::ofstream(server.data_dir() / "media" / name, std::ios::binary) << bytes;
  }
  // Declared before the client, which is made from it: members are initialised in this order.
  test::TestServer server;
  test::HttpClient client = server.client();
};

TEST_F(ServedFiles, InterfaceFilesWithSinglePageFallback) {
  const auto index = client.get("/");
  ASSERT_EQ(index.status, 200u);
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("/manifest.webmanifest"), std::string::npos);

  const auto script = asset_with_suffix(".js");
  ASSERT_FALSE(script.empty());
  // Four spellings of one path: plain, with a doubled slash, with a query, and with a "." segment.
  // substr(7) drops "assets/", which the last spelling writes itself.
  for (const auto& target : {"/" + script, "//" + script, "/" + script + "?v=2", "/assets/./" + script.substr(7)}) {
    const auto r = client.get(target);
    EXPECT_EQ(r.header("content-type"), "application/javascript; charset=utf-8") << target;
  }
  EXPECT_EQ(client.get("/manifest.webmanifest").header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(client.get("/splashscreen.html").header("content-type"), "text/html; charset=utf-8");

  // None of these is a file: an unknown page, a folder, and a name that differs from index.html by
  // its case only. All three give the index page.
  for (const char* page : {"/kitchen", "/assets", "/INDEX.HTML"}) {
    const auto r = client.get(page);
    EXPECT_EQ(r.status, 200u) << page;
    EXPECT_EQ(r.body, index.body) << page;
  }
}

TEST_F(ServedFiles, EmbeddedInterfaceHasItsAssets) {
  for (const char* suffix : {".js", ".css"}) EXPECT_FALSE(asset_with_suffix(suffix).empty()) << suffix;
  int images = 0;
  for (const auto& f : embedded::dist::files()) images += f.path.starts_with("assets/") && f.path.ends_with(".png");
  EXPECT_EQ(images, 2);
}

// The QR code library comes from the system at build time, beside the interface's own scripts.
TEST_F(ServedFiles, EveryScriptTheIndexNamesIsServed) {
  // Kept in a named string because the regex iterators below point into it.
  const auto index = client.get("/").body;
  const std::regex script(R"re(<script[^>]* src="([^"]+)")re");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), script); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    names.push_back(target);
    const auto r = client.get(target);
    EXPECT_EQ(r.header("content-type"), "application/javascript; charset=utf-8") << target;
    // A script that is missing would come back as the index page with status 200, so its body must
    // differ from the index.
    EXPECT_NE(r.body, index) << target;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "/assets/qrcode.js"), names.end());
  EXPECT_NE(client.get("/assets/qrcode.js").body.find("createDataURL"), std::string::npos);
}

TEST_F(ServedFiles, MediaFilesByName) {
  const std::string video(300'000, 'v');
  store_media("clip.mp4", video);
  store_media("menu..photo.jpg", "x");
  const auto r = client.get("/media/clip.mp4");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "video/mp4");
  EXPECT_EQ(r.body, video);

  // A plain name with no file gives 404, while a name with "..", a separator or a NUL byte,
  // percent-encoded or not, gives 400. "menu..photo.jpg" was stored above, so its 400 comes from
  // the name and not from a missing file.
  const std::pair<const char*, unsigned> cases[] = {
      {"/media/missing.png", 404},       {"/media/..", 400},
      {"/media/..%2Fzel-davud.db", 400}, {"/media/a%5Cb.png", 400},
      {"/media/menu..photo.jpg", 400},   {"/media/a%00b", 400},
  };
  for (const auto& [target, status] : cases) {
    const auto reply = client.get(target);
    EXPECT_EQ(reply.status, status) << target;
    EXPECT_TRUE(reply.body.empty()) << target;
  }
}

TEST_F(ServedFiles, MediaLinkLeadingOutsideTheFolderIsNotServed) {
  store_media("inside.png", "png");
  // One link leads out of the media folder and the other to a file within it. Only the first is
  // refused, so it is the link's destination that decides, not its being a link.
  std::filesystem::create_symlink(server.data_dir() / "zel-davud.db", server.data_dir() / "media" / "db.png");
  std::filesystem::create_symlink(server.data_dir() / "media" / "inside.png",
                                  server.data_dir() / "media" / "alias.png");
  EXPECT_EQ(client.get("/media/db.png").status, 404u);
  EXPECT_EQ(client.get("/media/alias.png").body, "png");
}

}  // namespace
}  // namespace zel
