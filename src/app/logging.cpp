#include "app/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "common/log.hpp"

namespace zel {

void init_logging(const std::filesystem::path& folder) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_color_sink_mt>()};
  try {
    std::filesystem::create_directories(folder);
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (folder / "zel-davud.log").string(), 40'000, 3));
  } catch (const std::exception& e) {
    spdlog::warn("journal sur fichier indisponible: {}", e.what());
  }
  auto main_logger = std::make_shared<spdlog::logger>(kLogTarget, sinks.begin(), sinks.end());
  main_logger->set_level(spdlog::level::info);
  spdlog::drop(kLogTarget);
  spdlog::set_default_logger(main_logger);
}

}  // namespace zel
