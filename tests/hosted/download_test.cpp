#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hosted/download.hpp"
#include "support/hosted_stub.hpp"
#include "support/temp_dir.hpp"

namespace zel::hosted {
namespace {

using Mode = test::StubReply::Mode;
using namespace std::chrono_literals;

class Download : public ::testing::Test {
 protected:
  std::string url() const { return stub.base_url() + "/fichier"; }
  DownloadFailure failure_of(const std::string& address, const DownloadLimits& limits = {}) {
    try {
      download_to_temporary_file(address, dir.path(), limits);
    } catch (const DownloadError& e) {
      description = e.what();
      return e.failure;
    }
    ADD_FAILURE() << "downloaded";
    return DownloadFailure::NoClient;
  }
  bool folder_is_empty() const { return std::filesystem::is_empty(dir.path()); }

  test::HostedStub stub;
  test::TempDir dir;
  std::string description;
};

TEST_F(Download, TheBodyGoesToAPrivateFileThatCanBeMoved) {
  const std::string bytes("SQLite format 3\0\x01\x02", 18);
  stub.on("/fichier", {200, bytes});
  {
    auto file = download_to_temporary_file(url(), dir.path());
    EXPECT_EQ(std::filesystem::status(file.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    file.move_to(dir.path() / "garde.db");
  }
  std::ifstream in(dir.path() / "garde.db", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(stub.requests().at(0).method, "GET");
  EXPECT_EQ(stub.requests().at(0).target, "/fichier");
}

TEST_F(Download, AFileNotMovedIsRemoved) {
  stub.on("/fichier", {200, "x"});
  { auto file = download_to_temporary_file(url(), dir.path()); }
  EXPECT_TRUE(folder_is_empty());
}

TEST_F(Download, FailuresAreToldApartAndLeaveNothing) {
  stub.on("/absent", {404, "introuvable"});
  EXPECT_EQ(failure_of(stub.base_url() + "/absent"), DownloadFailure::BadStatus);
  stub.on("/vide", {500, ""});
  EXPECT_EQ(failure_of(stub.base_url() + "/vide"), DownloadFailure::BadStatus);

  stub.on("/silence", {200, "", Mode::NeverAnswer});
  EXPECT_EQ(failure_of(stub.base_url() + "/silence", {.timeout = 300ms}), DownloadFailure::NoReply);
  stub.on("/tete", {200, "", Mode::HeadThenStall});
  EXPECT_EQ(failure_of(stub.base_url() + "/tete", {.timeout = 300ms}), DownloadFailure::Incomplete);

  stub.on("/gros", {200, std::string(5000, 'x')});
  EXPECT_EQ(failure_of(stub.base_url() + "/gros", {.max_bytes = 4096}), DownloadFailure::Incomplete);
  EXPECT_NE(description.find("4096"), std::string::npos) << description;
  EXPECT_TRUE(folder_is_empty());
}

TEST_F(Download, OnlyHttpsLeavesTheMachine) {
  EXPECT_EQ(failure_of("http://192.0.2.1/sauvegarde.db"), DownloadFailure::NoReply);
  EXPECT_NE(description.find("http"), std::string::npos) << description;
  EXPECT_EQ(failure_of("ftp://127.0.0.1/sauvegarde.db"), DownloadFailure::NoReply);
  EXPECT_EQ(failure_of("pas une adresse"), DownloadFailure::NoReply);
  EXPECT_TRUE(folder_is_empty());
}

}  // namespace
}  // namespace zel::hosted
