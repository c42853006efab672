#include "support/test_server.hpp"

#include "app/startup.hpp"
#include "db/engine.hpp"
#include "db/open.hpp"

namespace zel::test {
namespace {

// Migrating a fresh database costs more than most tests, tenfold under the sanitizers: the
// process migrates one once, and each server whose test prepared no database starts on a copy.
void seed_migrated_database(const std::filesystem::path& data_dir) {
  // As the program does, before the engine's first use, which would keep its defaults.
  db::configure_engine();
  const auto target = data_dir / db::kDatabaseFile;
  if (std::filesystem::exists(target)) return;
  static const TempDir migrated;
  [[maybe_unused]] static const bool ready = (db::open_database(migrated.path()), true);
  std::filesystem::copy_file(migrated.path() / db::kDatabaseFile, target);
}

}  // namespace

TestServer::TestServer(std::shared_ptr<const Clock> clock)
    : TestServer(std::move(clock), [](const std::filesystem::path&) {}) {}

TestServer::TestServer(std::shared_ptr<const Clock> clock,
                       const std::function<void(const std::filesystem::path&)>& prepare, http::BodyTime body_time)
    : body_time_(body_time),
      state_((prepare(dir_.path()), seed_migrated_database(dir_.path()),
              build_app_state(dir_.path(), nullptr, kLanPort, std::move(clock)))),
      runtime_(std::make_unique<Runtime>(2, 8)),
      server_(std::make_unique<LanServer>(*runtime_, state_, body_time_)) {
  server_->listen("127.0.0.1", 0);
}

TestServer::TestServer(http::BodyTime body_time)
    : TestServer(
          std::make_shared<const SystemClock>(), [](const std::filesystem::path&) {}, body_time) {}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  server_->close();
  runtime_->stop();
  server_.reset();
}

void TestServer::restart() {
  stop();
  runtime_.reset();
  auto clock = state_.clock;
  state_ = AppState{};  // the old pool closes before the start-up opens the file again
  state_ = build_app_state(dir_.path(), nullptr, kLanPort, std::move(clock));
  runtime_ = std::make_unique<Runtime>(2, 8);
  server_ = std::make_unique<LanServer>(*runtime_, state_, body_time_);
  server_->listen("127.0.0.1", 0);
}

}  // namespace zel::test
