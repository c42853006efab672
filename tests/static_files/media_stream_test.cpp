#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/raw_connection.hpp"
#include "support/resident.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

// Bytes that differ from their neighbours, and whose period is no chunk's length, so that a
// part sent from the wrong offset shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

bool head_whole(std::string_view bytes) { return bytes.find("\r\n\r\n") != std::string_view::npos; }

// The status of the reply whose head the bytes begin with; 0 before that head is whole.
unsigned head_status(std::string_view bytes) {
  return head_whole(bytes) && bytes.size() > 12 ? static_cast<unsigned>(std::stoul(std::string(bytes.substr(9, 3))))
                                                : 0u;
}

class MediaStreams : public ::testing::Test {
 protected:
  MediaStreams() {
    std::filesystem::create_directories(server.data_dir() / "media");
    std::ofstream(server.data_dir() / "media" / "clip.mp4", std::ios::binary) << clip;
    std::ofstream(server.data_dir() / "media" / "promo.mp4", std::ios::binary) << promo;
  }

  // A reader of the large file that reads no further than its reply's head.
  test::RawConnection reader(const char* source = nullptr) {
    test::RawConnection connection(server.port(), source);
    connection.send("GET /media/promo.mp4 HTTP/1.1\r\nHost: a\r\n\r\n");
    return connection;
  }

  const std::string clip = patterned(200'000);
  const std::string promo = patterned(16 * test::kMiB);
  test::TestServer server;
  test::HttpClient client = server.client();
};

TEST_F(MediaStreams, ARangeAsksForExactlyItsBytes) {
  const auto size = std::to_string(clip.size());
  struct Case {
    std::optional<std::string> range;
    unsigned status;
    std::optional<std::string> content_range;
    std::size_t first;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 200, std::nullopt, 0, clip.size()},
      {"bytes=0-9", 206, "bytes 0-9/" + size, 0, 10},
      {"bytes=65530-131080", 206, "bytes 65530-131080/" + size, 65530, 65551},
      {"bytes=199990-", 206, "bytes 199990-199999/" + size, 199990, 10},
      {"bytes=-5", 206, "bytes 199995-199999/" + size, 199995, 5},
      {"bytes=100-999999999", 206, "bytes 100-199999/" + size, 100, 199900},
      {"bytes=-300000", 206, "bytes 0-199999/" + size, 0, clip.size()},
      {"BYTES=1-1", 206, "bytes 1-1/" + size, 1, 1},
      // Forms a server may ignore: the whole file.
      {"bytes=0-1,5-6", 200, std::nullopt, 0, clip.size()},
      {"bytes=9-2", 200, std::nullopt, 0, clip.size()},
      {"items=0-1", 200, std::nullopt, 0, clip.size()},
      {"bytes=x-1", 200, std::nullopt, 0, clip.size()},
      // Nothing of the file.
      {"bytes=200000-", 416, "bytes */" + size, 0, 0},
      {"bytes=-0", 416, "bytes */" + size, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.value_or("no range"));
    test::HeaderList headers;
    if (c.range) headers.emplace_back("range", *c.range);
    const auto r = client.get("/media/clip.mp4", headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("content-range"), c.content_range);
    EXPECT_EQ(r.header("accept-ranges"), "bytes");
    EXPECT_EQ(r.body, clip.substr(c.first, c.length));
    if (c.status != 416) {
      EXPECT_EQ(r.header("content-type"), "video/mp4");
    }
  }

  const auto head = client.request("HEAD", "/media/clip.mp4", "", {{"range", "bytes=0-9"}});
  EXPECT_EQ(head.status, 206u);
  EXPECT_EQ(head.header("content-length"), "10");
}

// The file is read as it is sent: readers that stop reading hold a chunk each, not the file.
TEST_F(MediaStreams, SixtyFourReadersThatNeverReadHoldLittleMemory) {
  const auto idle = test::resident_bytes();
  std::vector<test::RawConnection> readers;
  for (int i = 0; i < 64; ++i) readers.push_back(reader());
  for (auto& connection : readers) EXPECT_EQ(head_status(connection.receive(head_whole)), 200u);
  if (test::kResidentSizeTells) {
    EXPECT_LT(test::resident_bytes(), idle + 100 * test::kMiB) << (test::resident_bytes() - idle) / test::kMiB;
  }
}

// A device has four large replies written at once; the next waits for one of them to end,
// while its small ones, other devices' and the machine's own are served meanwhile.
TEST_F(MediaStreams, APeersFifthLargeReplyWaitsItsTurn) {
  std::vector<std::optional<test::RawConnection>> first;
  for (int i = 0; i < 4; ++i) {
    first.emplace_back(reader("127.0.0.2"));
    EXPECT_EQ(head_status(first.back()->receive(head_whole)), 200u);
  }
  auto fifth = reader("127.0.0.2");
  EXPECT_EQ(fifth.receive(head_whole, 1s), "");

  test::RawConnection small(server.port(), "127.0.0.2");
  small.send("GET /media/clip.mp4 HTTP/1.1\r\nHost: a\r\n\r\n");
  const auto answer = test::parse_response(
      small.receive([](std::string_view bytes) { return test::parse_response(bytes).has_value(); }));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, clip);

  auto other = reader("127.0.0.3");
  EXPECT_EQ(head_status(other.receive(head_whole)), 200u);
  std::vector<test::RawConnection> local;
  for (int i = 0; i < 5; ++i) {
    local.push_back(reader());
    EXPECT_EQ(head_status(local.back().receive(head_whole)), 200u);
  }

  first.front().reset();
  const auto whole = [&](std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    return end != std::string_view::npos && bytes.size() >= end + 4 + promo.size();
  };
  const auto received = fifth.receive(whole, 60s);
  EXPECT_EQ(head_status(received), 200u);
  ASSERT_TRUE(whole(received));
  EXPECT_EQ(received.substr(received.find("\r\n\r\n") + 4), promo);
}

}  // namespace
}  // namespace zel
