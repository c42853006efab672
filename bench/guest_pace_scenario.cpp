#include "guest_pace_scenario.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/orders/guest_pace.hpp"
#include "bench_server.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/text_bounds.hpp"
#include "db/statement.hpp"
#include "load.hpp"
#include "support/resident.hpp"

namespace zel::bench {
namespace {

using nlohmann::json;

constexpr int kBoardReaders = 32;
constexpr const char* kGuestAddress = "127.0.0.3";
constexpr double kMaxGrowthMb = 5;
constexpr double kMaxResidentMb = 200;

// `count` code points of four bytes each: the largest text a bound lets through.
std::string widest(std::size_t count, const std::string& prefix = "") {
  std::string text = prefix;
  for (std::size_t i = prefix.size(); i < count; ++i) text += "\xF0\x9D\x84\x9E";
  return text;
}

double megabytes(std::uintmax_t bytes) { return std::round(static_cast<double>(bytes) / 1e4) / 100; }

std::uintmax_t folder_bytes(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

json post(test::HttpClient& client, const std::string& target, const json& body, const test::HeaderList& headers) {
  const auto reply = client.send_json("POST", target, body.dump(), headers);
  if (reply.status != 200) throw std::runtime_error(target + ": " + reply.body.substr(0, 200));
  return reply.json();
}

struct Guest {
  std::string dish;
  std::vector<std::string> options;
  test::HeaderList headers;
};

// A dish with the most options, a table, its service and a guest session, every text at its bound.
Guest arrange(const BenchServer& server) {
  auto client = test::HttpClient(server.port());
  const auto& admin = server.admin();
  const auto category = post(client, "/api/menu/categories", {{"name", widest(kMaxShortText)}}, admin)["id"];
  Guest guest;
  guest.dish = post(client, "/api/menu/items",
                    {{"category_id", category},
                     {"name", widest(kMaxShortText)},
                     {"description", widest(kMaxDescriptionText)},
                     {"price", 1000}},
                    admin)["id"];
  for (std::size_t i = 0; i < bounds::kMaxLineOptions; ++i) {
    guest.options.push_back(widest(kMaxOptionText, std::to_string(i) + "-"));
    post(client, "/api/menu/items/" + guest.dish + "/options",
         {{"name", guest.options.back()}, {"option_type", "supplement"}}, admin);
  }
  const auto zone = post(client, "/api/zones", {{"name", widest(kMaxShortText)}}, admin)["id"];
  const std::string table =
      post(client, "/api/tables", {{"zone_id", zone}, {"number", widest(kMaxShortText)}}, admin)["id"];
  const auto token = new_id();
  auto connection = server.state().pool->acquire();
  db::exec(connection.db(),
           "INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES (?, ?, 'active', "
           "'code_required', 'x')",
           new_id(), table);
  db::exec(connection.db(),
           "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES (?, ?, ?, "
           "'active', 'x', '2999-01-01T00:00:00+00:00')",
           new_id(), table, token);
  guest.headers = {{"x-guest-token", token}};
  return guest;
}

// An order of as many lines as the body's 2 MiB hold, each with every option and the longest note.
json largest_order(const Guest& guest, int n) {
  json line = {{"menu_item_id", guest.dish}, {"quantity", 1}, {"notes", widest(kMaxOrderNoteText)}};
  for (const auto& option : guest.options) line["options"].push_back({{"name", option}, {"price_delta", 0}});
  const auto line_bytes = line.dump().size();
  json items = json::array();
  for (std::size_t i = 0; i < std::min<std::size_t>(api::kMaxGuestWaitingLines, (2'000'000 / line_bytes) - 1); ++i) {
    items.push_back(line);
  }
  return {{"source", "client_qr"},
          {"notes_client", widest(kMaxOrderNoteText)},
          {"idempotency_key", widest(kMaxKeyText, std::to_string(n) + "-")},
          {"items", items}};
}

std::size_t reply_bytes(std::uint16_t port, const std::string& target) {
  auto client = test::HttpClient(port);
  return client.get(target).body.size();
}

}  // namespace

void guest_pace_scenario(std::chrono::milliseconds duration) {
  BenchServer server;
  const auto guest = arrange(server);
  const auto folder = server.state().data_dir;
  const auto before = folder_bytes(folder);

  // The guest sends its largest orders as fast as they are answered, each sent to the kitchen.
  int accepted = 0;
  int refused = 0;
  int lines = 0;
  auto client = test::HttpClient(server.port(), kGuestAddress);
  const auto end = std::chrono::steady_clock::now() + std::min(duration, std::chrono::milliseconds(60'000));
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const auto order = largest_order(guest, n);
    const auto reply = client.send_json("POST", "/api/orders", order.dump(), guest.headers);
    if (reply.status == 200) {
      ++accepted;
      lines += static_cast<int>(order["items"].size());
      client.request("POST", "/api/orders/" + reply.json()["id"].get<std::string>() + "/send", "", guest.headers);
    } else {
      ++refused;
    }
  }
  const auto growth = folder_bytes(folder) - before;

  // 32 readers of the public boards, the resident size sampled meanwhile.
  std::atomic<bool> reading{true};
  std::size_t peak = test::resident_bytes();
  auto sampler = std::async(std::launch::async, [&] {
    while (reading) {
      peak = std::max(peak, test::resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto readers = run_load({.port = server.port(),
                                 .request = http_request("GET", "/api/tv/kitchen"),
                                 .connections = kBoardReaders,
                                 .duration = duration,
                                 .source = "127.0.0.4"});
  reading = false;
  sampler.get();

  const bool met = megabytes(growth) <= kMaxGrowthMb && megabytes(peak) < kMaxResidentMb && readers.errors == 0;
  print({{"scenario", "guest_pace"},
         {"guest",
          {{"from", kGuestAddress},
           {"accepted", accepted},
           {"refused", refused},
           {"lines", lines},
           {"order_body_mb", megabytes(largest_order(guest, 0).dump().size())}}},
         {"data_folder_growth_mb", megabytes(growth)},
         {"public_reply_mb",
          {{"menu", megabytes(reply_bytes(server.port(), "/api/menu"))},
           {"tv_kitchen", megabytes(reply_bytes(server.port(), "/api/tv/kitchen"))},
           {"tv_hall", megabytes(reply_bytes(server.port(), "/api/tv/hall"))}}},
         {"board_readers", {{"connections", kBoardReaders}, {"figures", figures(readers)}}},
         {"resident_mb", megabytes(peak)},
         {"baseline", "none: sizes against their targets"},
         {"target", "growth <= 5 MB in the guest's minute, resident < 200 MB with 32 board readers"},
         {"met", met}});
}

}  // namespace zel::bench
