/*
 * Sets up the program's default logger, which writes to the console and to rotating files in the
 * data folder's logs.
 */
#include "app/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "common/log.hpp"
#include "platform/private_files.hpp"

namespace zel {

std::filesystem::path log_folder(const std::filesystem::path& data_dir) { return data_dir / "logs"; }

void init_logging(const std::filesystem::path& folder, LogEcho echo) {
  std::vector<spdlog::sink_ptr> sinks;
  if (echo == LogEcho::Stdout) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
  } else {
    // A command run from the shell prints its JSON answer on stdout, so its log lines must go
    // elsewhere.
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  }
  // A folder or file that cannot be opened only costs the file log: the console sink is already in
  // the list.
  try {
    platform::create_private_folder(folder);
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((folder / "zel-davud.log").string(),
                                                                           kLogFileBytes, kRotatedLogFiles));
  } catch (const std::exception& e) {
    spdlog::warn("journal sur fichier indisponible: {}", e.what());
  }
  auto main_logger = std::make_shared<spdlog::logger>(kLogTarget, sinks.begin(), sinks.end());
  main_logger->set_level(spdlog::level::trace);
  main_logger->flush_on(spdlog::level::info);
  // Must come before the new logger is set, because drop_all removes the default logger too.
  spdlog::drop_all();
  spdlog::set_default_logger(main_logger);
  // Loggers of other targets flush on this clock.
  spdlog::flush_every(std::chrono::seconds(1));
}

}  // namespace zel
