#pragma once

#include <filesystem>

namespace zel {

inline constexpr std::size_t kLogFileBytes = 40'000;
// 4 MB of history: days of a restaurant's lines, with the failures of one route bounded per
// minute (LogBudget).
inline constexpr std::size_t kRotatedLogFiles = 100;

// The data folder's "logs", whatever XDG_STATE_HOME says: each data folder is one installation,
// and two of them must never write into one file.
std::filesystem::path log_folder(const std::filesystem::path& data_dir);

// Where the records are echoed: a command run from the command line keeps its standard output
// for its answer.
enum class LogEcho { Stdout, Stderr };

// Records of every level and target go to standard output (or error) and to "zel-davud.log" in
// `folder`, rotated at 40,000 bytes, the kRotatedLogFiles older files kept. Loggers of targets
// created afterwards share both.
void init_logging(const std::filesystem::path& folder, LogEcho echo = LogEcho::Stdout);

}  // namespace zel
