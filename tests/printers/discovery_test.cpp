#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "platform/system_printers.hpp"
#include "printers/fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

TEST(PrinterNames, LinesAreTrimmedAndBlankOnesDropped) {
  struct Case {
    std::string name;
    std::string output;
    Names names;
  };
  const std::vector<Case> cases = {
      {"CR LF", "Caisse\r\nCuisine\r\n", {"Caisse", "Cuisine"}},
      {"spaces and an empty line", "  Bar  \n\n", {"Bar"}},
      {"blank lines only", "\n  \n\t\n", {}},
      {"twice the same", "PDF\nPDF", {"PDF", "PDF"}},
      {"invalid UTF-8 replaced", "Caf\xe9\n", {"Caf\xef\xbf\xbd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::printer_names(c.output), c.names);
  }
}

// A fake "lpstat" first on PATH; its folder is "$(dirname "$0")" to the script.
class FakeListing {
 public:
  explicit FakeListing(const std::string& script) {
    const auto program = dir_.path() / "lpstat";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv path_{"PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()};
};

// Long enough for any listing that ends, short enough for those that never do.
constexpr auto kAmpleLimit = 30s;
constexpr auto kShortLimit = 300ms;

// The names listed, or none when the listing has not answered within a minute (its thread is
// then left behind).
std::optional<Names> listed(std::chrono::milliseconds limit) {
  std::packaged_task<Names()> task([limit] { return platform::list_system_printers(limit); });
  auto answer = task.get_future();
  std::thread(std::move(task)).detach();
  if (answer.wait_for(60s) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Gone, or a zombie left for its new parent to reap.
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto after_name = line.rfind(')');
  return after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0;
}

bool ends_within_a_minute(pid_t pid) {
  for (int i = 0; i < 600 && !process_ended(pid); ++i) std::this_thread::sleep_for(100ms);
  return process_ended(pid);
}

TEST(SystemPrinters, TheListingsOutcomeGivesTheNames) {
  struct Case {
    std::string name;
    std::string script;
    std::chrono::milliseconds limit;
    Names names;
  };
  const std::vector<Case> cases = {
      {"listing",
       R"([ "$1" = "-e" ] || exit 9; printf 'Caisse\nCuisine bar\n')",
       kAmpleLimit,
       {"Caisse", "Cuisine bar"}},
      {"non-zero exit", "echo Caisse; exit 3", kAmpleLimit, {}},
      {"hung", "exec sleep 600", kShortLimit, {}},
      {"output closed, then hung", "printf 'Caisse\\n'; exec >&-; exec sleep 600", kShortLimit, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeListing fake(c.script);
    EXPECT_EQ(listed(c.limit), c.names);
  }
  const ScopedEnv nowhere("PATH", "/nonexistent");
  EXPECT_EQ(listed(kAmpleLimit), Names{});
}

// At the limit the listing ends with whatever it started, its output closed or not. The limit
// leaves the script time to note its child's id.
TEST(SystemPrinters, WhatTheListingStartedEndsWithItAtTheLimit) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a child holding the output", R"(sleep 600 & echo $! > "$(dirname "$0")/left"; exit 0)"},
      {"output closed, waiting on a child", R"(exec >&-; sleep 600 & echo $! > "$(dirname "$0")/left"; wait)"},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    FakeListing fake(script);
    EXPECT_EQ(listed(2s), Names{});
    pid_t left = 0;
    std::ifstream(fake.folder() / "left") >> left;
    ASSERT_GT(left, 0);
    EXPECT_TRUE(ends_within_a_minute(left));
  }
}

class PrinterDetection : public Printers {};

TEST_F(PrinterDetection, ManagersGetTheInstalledNames) {
  FakeListing fake("printf 'Caisse\\n'");
  EXPECT_EQ(post("/api/printers/detect", admin.headers).body, R"(["Caisse"])");
  EXPECT_EQ(post("/api/printers/detect", serveur.headers).status, 403u);
  EXPECT_EQ(post("/api/printers/detect", {}).status, 401u);
}

// The whole ten seconds: a listing that has closed its output but never exits is ended at the
// limit, and the names it wrote count for nothing.
TEST_F(PrinterDetection, AListingThatHangsAfterItsOutputAnswersNoNameAtTheLimit) {
  FakeListing fake(R"(printf 'Caisse\n'; exec >&-; echo $$ > "$(dirname "$0")/left"; exec sleep 600)");
  const auto r = post("/api/printers/detect", admin.headers);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
  pid_t left = 0;
  std::ifstream(fake.folder() / "left") >> left;
  ASSERT_GT(left, 0);
  EXPECT_TRUE(ends_within_a_minute(left));
}

}  // namespace
}  // namespace zel::test
