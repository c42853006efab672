/*
 * Checks where the data folder is placed and which permissions it and the database files have
 * after a start. The first test only resolves paths from the option and the environment; the
 * second starts the application state three times on one folder, changing modes between the
 * starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "app/startup.hpp"
#include "platform/data_dir.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Keeps the permission bits alone, without the file type. A failed stat is reported and gives 0,
// because info starts zeroed.
unsigned mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(DataFolder, IsAlwaysResolvedToAFullPath) {
  const auto here = fs::current_path();
  struct Case {
    const char* name;
    std::optional<fs::path> option;
    const char* env;
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  // The explicit option comes first, then the application's own variable, then XDG_DATA_HOME, then
  // HOME. The third case sets both "data" and "/xdg" and expects the former, made absolute from
  // the current folder.
  const std::vector<Case> cases = {
      {"relative option", fs::path("run/data"), nullptr, nullptr, "/home/a", here / "run" / "data"},
      {"option with dots and a trailing slash", fs::path("./run/../data/"), nullptr, nullptr, "/home/a", here / "data"},
      {"relative environment value", std::nullopt, "data", "/xdg", "/home/a", here / "data"},
      {"full XDG_DATA_HOME", std::nullopt, nullptr, "/xdg", "/home/a", "/xdg/zel-davud"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, nullptr, "xdg", "/home/a", "/home/a/.local/share/zel-davud"},
      {"relative HOME", std::nullopt, nullptr, nullptr, "home", here / "home" / ".local" / "share" / "zel-davud"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ZEL_DAVUD_DATA_DIR", c.env);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::resolve_data_dir(c.option), c.expected);
  }
}

TEST(DataFolder, FolderAndDatabaseFilesAreTheOwnersOnlyAfterStart) {
  test::TempDir dir;
  const auto data = dir.path() / "nested" / "zel-davud";
  {
    // The -wal and -shm files exist while the database is open, so the modes are read inside this
    // block. Its end releases the state before the next start.
    const auto state = build_app_state(data);
    EXPECT_EQ(mode(dir.path() / "nested"), 0700u);
    EXPECT_EQ(mode(data), 0700u);
    for (const char* file : {"zel-davud.db", "zel-davud.db-wal", "zel-davud.db-shm"}) {
      EXPECT_EQ(mode(data / file), 0600u) << file;
    }
  }
  // A database left readable by an earlier release is restricted at the next start; the
  // folder, which the owner may have opened on purpose, keeps its mode.
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // fs::permissions replaces the whole mode by default, so the file becomes exactly 0604 and the
  // folder 0750.
  fs::permissions(data / "zel-davud.db", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  {
    const auto state = build_app_state(data);
    EXPECT_EQ(mode(data / "zel-davud.db"), 0600u);
    EXPECT_EQ(mode(data), 0750u);
  }
  // One its owner made read-only stays so, and is served read-only (root writes it all the same).
  fs::permissions(data / "zel-davud.db", fs::perms::owner_read);
  const auto state = build_app_state(data);
  EXPECT_EQ(mode(data / "zel-davud.db"), 0400u);
  if (::geteuid() != 0) {
    EXPECT_FALSE(state.pool->writes().accepting());
  }
}

}  // namespace
}  // namespace zel
