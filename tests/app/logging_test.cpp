/*
 * Checks where the log folder lies and what ends up in the log files. One test only compares a
 * computed path, while the other swaps the process-wide spdlog setup, writes through several
 * loggers into a temporary folder and reads the files back. Because that state is global, the
 * second test saves the default logger before it starts and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/logging.hpp"
#include "common/log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(Logging, TheLogsStayInTheDataFolderWhateverXdgStateHomeSays) {
  for (const char* state : {"/var/state", "", static_cast<const char*>(nullptr)}) {
    // A null pointer stands for a variable that is not set at all, hence its own label in the
    // failure message.
    const test::ScopedEnv env("XDG_STATE_HOME", state);
    EXPECT_EQ(log_folder("/data/zel-davud"), fs::path("/data/zel-davud/logs")) << (state ? state : "unset");
  }
}

TEST(Logging, EveryTargetWritesToTheRotatingFile) {
  test::TempDir dir;
  const auto previous = spdlog::default_logger();
  init_logging(dir.path() / "data" / "logs");
  logger()->info("Zel Davud: serveur LAN demarre sur le port {}", 4180);
  logger("zel_davud_lib::backup")->warn("Zel Davud: sauvegarde cloud echouee (reessai au prochain cycle): {}", "x");
  logger()->debug("a debug record");
  const std::string filler(200, 'z');
  for (int i = 0; i < 400; ++i) logger()->info("{} {}", i, filler);
  // The sizes and contents below are read from disk, so records still buffered in a logger must be
  // written out first.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });

  // About 100 kB were written: the current file and two rotated ones, oldest last.
  const auto folder = dir.path() / "data" / "logs";
  // The folder is created before the data folder exists, so it creates that too: owner only.
  for (const auto& created : {dir.path() / "data", folder}) {
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << created;
  }
  for (const auto* name : {"zel-davud.log", "zel-davud.1.log", "zel-davud.2.log"}) {
    ASSERT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_LE(fs::file_size(folder / name), kLogFileBytes) << name;
  }
  // The three named records were written before the filler, so they sit in the oldest file.
  const auto first = test::read_file(folder / "zel-davud.2.log");
  const auto current = folder / "zel-davud.log";
  EXPECT_NE(first.find("[zel_davud_lib] [info] Zel Davud: serveur LAN demarre sur le port 4180"), std::string::npos);
  EXPECT_NE(first.find("[zel_davud_lib::backup] [warning] Zel Davud: sauvegarde cloud echouee"), std::string::npos);
  EXPECT_NE(first.find("[debug] a debug record"), std::string::npos);
  EXPECT_NE(test::read_file(current).find("399 " + filler), std::string::npos);

  // The order matters: drop_all also resets the default logger, so the saved one can only be put
  // back afterwards.
  spdlog::drop_all();
  spdlog::set_default_logger(previous);
}

}  // namespace
}  // namespace zel
