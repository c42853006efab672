#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// A fake "lpstat" first on PATH.
class FakeListing {
 public:
  explicit FakeListing(const std::string& script) {
    const auto program = dir_.path() / "lpstat";
    std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

 private:
  TempDir dir_;
  ScopedEnv path_{"PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST(SystemPrinters, TheListingsOutcomeGivesTheNames) {
  struct Case {
    std::string name;
    std::string script;
    Names names;
  };
  const std::vector<Case> cases = {
      {"listing", R"([ "$1" = "-e" ] || exit 9; printf 'Caisse\nCuisine bar\n')", {"Caisse", "Cuisine bar"}},
      {"non-zero exit", "echo Caisse; exit 3", {}},
      {"hung", "exec sleep 600", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeListing fake(c.script);
    EXPECT_EQ(platform::list_system_printers(500ms), c.names);
  }
  const ScopedEnv nowhere("PATH", "/nonexistent");
  EXPECT_EQ(platform::list_system_printers(500ms), Names{});
}

class PrinterDetection : public Printers {};

TEST_F(PrinterDetection, ManagersGetTheInstalledNames) {
  FakeListing fake("printf 'Caisse\\n'");
  EXPECT_EQ(post("/api/printers/detect", admin.headers).body, R"(["Caisse"])");
  EXPECT_EQ(post("/api/printers/detect", serveur.headers).status, 403u);
  EXPECT_EQ(post("/api/printers/detect", {}).status, 401u);
}

}  // namespace
}  // namespace zel::test
