#pragma once

#include <filesystem>

namespace zel {

inline constexpr std::size_t kLogFileBytes = 40'000;

// $XDG_STATE_HOME/zel-davud/logs when XDG_STATE_HOME is set, else the data folder's "logs".
std::filesystem::path log_folder(const std::filesystem::path& data_dir);

// Where the records are echoed: a command run from the command line keeps its standard output
// for its answer.
enum class LogEcho { Stdout, Stderr };

// Records of every level and target go to standard output (or error) and to "zel-davud.log" in
// `folder`, rotated at 40,000 bytes. Loggers of targets created afterwards share both.
void init_logging(const std::filesystem::path& folder, LogEcho echo = LogEcho::Stdout);

}  // namespace zel
