#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "http/server.hpp"
#include "support/held_pool.hpp"
#include "support/raw_connection.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

void expect_cross_origin(const test::HttpResponse& r) {
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  EXPECT_FALSE(r.header("access-control-allow-credentials"));
  EXPECT_EQ(r.header_values("vary").back(), kVary);
}

class ServerLayers : public ::testing::Test {
 protected:
  test::TestServer server;
  test::HttpClient client = server.client();
};

TEST_F(ServerLayers, PreflightIsAnsweredForAnyPath) {
  for (const char* path : {"/api/health", "/api/unknown", "/"}) {
    const auto r = client.request("OPTIONS", path, "", {{"origin", "http://tablette.local"}});
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.header("access-control-allow-methods"), "*");
    EXPECT_EQ(r.header("access-control-allow-headers"), "*");
    EXPECT_EQ(r.header("vary"), kVary);
  }
}

TEST_F(ServerLayers, EveryAnswerAllowsAnyOriginWithoutCredentials) {
  for (const char* path : {"/api/health", "/kitchen", "/media/missing.png"}) {
    SCOPED_TRACE(path);
    expect_cross_origin(client.get(path, {{"origin", "http://caisse.local"}}));
  }
}

TEST_F(ServerLayers, HeadAnswersWithoutBody) {
  const auto r = client.request("HEAD", "/api/health");
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(client.get("/api/health").status, 200u);  // the connection is still usable
}

// The interface page (the fallback) and a media file (work done off the I/O threads) answer
// HEAD with the length of what GET sends; the next answer on the connection is read whole.
TEST_F(ServerLayers, HeadKeepsTheLengthOfEveryAnswerAndTheConnection) {
  std::filesystem::create_directories(server.data_dir() / "media");
  std::ofstream(server.data_dir() / "media" / "plat.png") << std::string(1234, 'p');
  for (const char* path : {"/kitchen", "/media/plat.png"}) {
    SCOPED_TRACE(path);
    const auto full = client.get(path);
    const auto head = client.request("HEAD", path);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
    EXPECT_EQ(head.header("content-type"), full.header("content-type"));
    expect_cross_origin(head);
    const auto next = client.get("/api/health");
    EXPECT_EQ(next.body, R"({"product":"Mirvo","status":"ok"})");
  }
}

TEST_F(ServerLayers, MethodMismatchIs405WithAllow) {
  const auto r = client.request("PUT", "/api/health");
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(r.header("allow"), "GET,HEAD");
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
}

TEST_F(ServerLayers, BodiesAreCappedAtTwoMebibytes) {
  const std::string at_cap(2 * 1024 * 1024, ' ');
  EXPECT_EQ(client.send_json("POST", "/api/unknown", at_cap).status, 404u);  // read whole, then routed

  auto fresh = server.client();
  const auto r = fresh.send_json("POST", "/api/unknown", at_cap + " ");
  EXPECT_EQ(r.status, 413u);
  EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  expect_cross_origin(r);
}

// A request that cannot be read is answered, in plain text with the cross-origin headers,
// before the connection closes.
TEST_F(ServerLayers, UnreadableRequestsAreAnsweredThenClosed) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned status;
  };
  const std::string post = "POST /api/unknown HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::vector<Case> cases{
      {"body over the cap", post + "Content-Type: application/json\r\nContent-Length: 2097153\r\n\r\n", 413},
      {"bad chunk size", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"length that is no number", post + "Content-Length: abc\r\n\r\n", 400},
      {"header over 64 KiB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(70'000, 'a') + "\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawConnection connection(server.port());
    connection.send(c.bytes);
    const auto received = connection.receive([](std::string_view) { return false; });
    EXPECT_TRUE(connection.closed_by_server());
    const auto r = test::parse_response(received);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r->body.empty());
    expect_cross_origin(*r);
  }
}

// The responses at the start of the bytes, as many as are whole.
std::vector<test::HttpResponse> responses_in(std::string_view bytes) {
  std::vector<test::HttpResponse> out;
  for (auto at = bytes.find("HTTP/1.1 "); at != std::string_view::npos; at = bytes.find("HTTP/1.1 ", at + 1)) {
    if (auto response = test::parse_response(bytes.substr(at))) out.push_back(std::move(*response));
  }
  return out;
}

// A connection that waits between requests holds nothing of the last one; the next is read
// however it comes, after a pause the server spends waiting.
TEST_F(ServerLayers, AConnectionThatWaitsBetweenRequestsAnswersTheNextAsBefore) {
  constexpr auto kPause = std::chrono::milliseconds(50);
  const std::string get = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string post_head = "POST /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent each after a pause
    std::vector<unsigned> statuses;
  };
  const std::vector<Case> cases{
      {"whole", {get}, {200}},
      {"its head in two pieces", {get.substr(0, 20), get.substr(20)}, {200}},
      {"its body after its head", {post_head, "bonjo"}, {405}},
      {"two requests in one piece", {get + get}, {200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawConnection connection(server.port());
    const auto first = test::round_trip(connection, get);
    ASSERT_TRUE(first);
    for (const auto& piece : c.pieces) {
      std::this_thread::sleep_for(kPause);
      connection.send(piece);
    }
    const auto answers = responses_in(
        connection.receive([&](std::string_view bytes) { return responses_in(bytes).size() == c.statuses.size(); }));
    ASSERT_EQ(answers.size(), c.statuses.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status, c.statuses[i]);
      if (answers[i].status == 200u) {
        EXPECT_EQ(answers[i].body, first->body);
      }
    }
    EXPECT_FALSE(connection.closed_by_server());
    EXPECT_TRUE(test::answers_health(connection));
  }
}

// With every hashing thread busy, logins queue while the other requests go on.
TEST_F(ServerLayers, AFullHashingPoolHoldsNoOtherRequest) {
  test::HeldPool held(server.runtime().pools().hashing, server.runtime().threads().hashing);
  std::atomic<unsigned> login_status = 0;
  std::thread login([&] {
    auto c = server.client();
    login_status = c.send_json("POST", "/api/auth/login", nlohmann::json{{"username", "x"}, {"password", "y"}}).status;
  });

  EXPECT_EQ(client.get("/api/health").status, 200u);
  const auto admin = test::new_staff_session(server.state(), "admin");
  EXPECT_EQ(client.send_json("POST", "/api/setup/step", nlohmann::json{{"step", 2}}, admin).status, 200u);
  EXPECT_EQ(login_status, 0u);

  held.release();
  login.join();
  EXPECT_EQ(login_status, 401u);
}

// What the application throws, inline or in deferred work, still gets an answer.
TEST(ServerLastResort, WhatThrowsIsA500WithTheCrossOriginHeaders) {
  Runtime runtime{1, 1};
  http::Server probe{runtime.io_contexts(), runtime.pools(), [](http::Request& request) -> http::Response {
                       if (request.path == "/deferred") {
                         return http::Response::defer(http::Exec::Blocking,
                                                      []() -> http::Response { throw std::runtime_error("en panne"); });
                       }
                       throw std::runtime_error("en panne");
                     }};
  probe.listen("127.0.0.1", 0);
  test::HttpClient client(probe.port());
  for (const char* path : {"/inline", "/deferred"}) {
    SCOPED_TRACE(path);
    const auto r = client.get(path);
    EXPECT_EQ(r.status, 500u);
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    expect_cross_origin(r);
  }
  probe.close();
  runtime.stop();
}

// A reader's or a writer's answer starts on its pool's thread with what the socket takes at once;
// the I/O thread sends the rest. Larger than a socket takes, it arrives whole, and the connection
// goes on to the next request, also when the client starts reading only once the socket is full.
TEST(ServerPoolAnswers, AnAnswerLargerThanTheSocketTakesArrivesWholeAndTheConnectionGoesOn) {
  Runtime runtime{1, 1};
  std::string large(8 * 1024 * 1024, ' ');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  http::Server probe{runtime.io_contexts(), runtime.pools(), [&](http::Request& request) {
                       if (request.path == "/small") return http::Response::text(200, "ok");
                       const auto where = request.path == "/written" ? http::Exec::Write : http::Exec::Read;
                       return http::Response::defer(where, [&] { return http::Response::text(200, large); });
                     }};
  probe.listen("127.0.0.1", 0);
  test::RawConnection connection(probe.port());
  struct Case {
    const char* request;
    std::size_t body_size;
    bool reads_late = false;
  };
  const Case cases[] = {
      {"GET /large HTTP/1.1\r\nHost: t\r\n\r\n", large.size()},
      {"HEAD /large HTTP/1.1\r\nHost: t\r\n\r\n", 0},
      {"GET /large HTTP/1.1\r\nHost: t\r\n\r\n", large.size()},
      {"GET /large HTTP/1.1\r\nHost: t\r\n\r\n", large.size(), true},
      {"POST /written HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", large.size()},
      {"POST /written HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", large.size(), true},
      {"GET /small HTTP/1.1\r\nHost: t\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    connection.send(c.request);
    // Unread, the client's buffer keeps its first size, far below the answer, so the readers'
    // thread leaves a rest. The pause only makes that likely; the answer must arrive whole
    // whenever the reading starts.
    if (c.reads_late) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto head_end = [](std::string_view bytes) { return bytes.find("\r\n\r\n"); };
    const auto received = connection.receive([&](std::string_view bytes) {
      const auto end = head_end(bytes);
      return end != std::string_view::npos && bytes.size() >= end + 4 + c.body_size;
    });
    const auto end = head_end(received);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(received.size(), end + 4 + c.body_size);
    EXPECT_NE(received.find("200 OK"), std::string::npos);
    if (c.body_size == large.size()) {
      EXPECT_TRUE(received.substr(end + 4) == large);
    }
  }
  probe.close();
  runtime.stop();
}

// Connections keep arriving while the listener closes: the accept that the listener's thread
// re-arms for the next one must not meet the close.
TEST(ServerClose, TheListenerClosesWhileConnectionsArrive) {
  Runtime runtime{1, 1};
  for (int round = 0; round < 50; ++round) {
    http::Server probe{runtime.io_contexts(), runtime.pools(),
                       [](http::Request&) { return http::Response::text(200, "ok"); }};
    probe.listen("127.0.0.1", 0);
    const auto port = probe.port();
    std::atomic<int> knocks = 0;
    std::atomic<bool> closed = false;
    std::thread knocking([&] {
      while (!closed) {
        try {
          test::RawConnection connection(port);
          ++knocks;
        } catch (const std::runtime_error&) {
          // refused once the listener is closed
        }
      }
    });
    while (knocks < 3) std::this_thread::yield();
    probe.close();
    closed = true;
    knocking.join();
  }
  runtime.stop();
}

// The answer's head is the server's own: the real length of the body, no body where the
// status forbids one, and the close the client asked for.
class AnswerHead : public ::testing::Test {
 protected:
  AnswerHead() { probe.listen("127.0.0.1", 0); }
  ~AnswerHead() override {
    probe.close();
    runtime.stop();
  }

  Runtime runtime{2, 1};
  http::Server probe{runtime.io_contexts(), runtime.pools(), [](http::Request& request) {
                       if (request.path == "/no-content") return http::Response::text(204, "oublie");
                       auto response = http::Response::text(200, "douze octets");
                       response.headers.add("content-length", "3");
                       return response;
                     }};
};

TEST_F(AnswerHead, TheLengthIsTheBodysAndAForbiddenBodyIsNotSent) {
  test::RawConnection connection(probe.port());
  connection.send("GET /no-content HTTP/1.1\r\nHost: a\r\n\r\nGET /length HTTP/1.1\r\nHost: a\r\n\r\n");
  const auto received =
      connection.receive([](std::string_view bytes) { return bytes.find("douze octets") != std::string_view::npos; });
  EXPECT_EQ(received,
            "HTTP/1.1 204 No Content\r\ncontent-type: text/plain; charset=utf-8\r\n\r\n"
            "HTTP/1.1 200 OK\r\ncontent-type: text/plain; charset=utf-8\r\nContent-Length: 12\r\n\r\ndouze octets");
  EXPECT_FALSE(connection.closed_by_server());
}

TEST_F(AnswerHead, TheConnectionClosesWhenTheClientAsks) {
  for (const char* request :
       {"GET /length HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "GET /length HTTP/1.0\r\n\r\n"}) {
    SCOPED_TRACE(request);
    test::RawConnection connection(probe.port());
    connection.send(request);
    const auto r = test::parse_response(connection.receive([](std::string_view) { return false; }));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("connection"), "close");
    EXPECT_EQ(r->body, "douze octets");
    EXPECT_TRUE(connection.closed_by_server());
  }
}

}  // namespace
}  // namespace zel
