#include "app/startup.hpp"

#include "app/signing_secret.hpp"
#include "db/open.hpp"

namespace zel {

AppState build_app_state(const std::filesystem::path& data_dir) {
  std::filesystem::create_directories(data_dir);
  AppState state;
  state.pool = db::open_database(data_dir);
  state.events = ws::EventHub::create();
  state.jwt_secret = std::make_shared<const std::string>(signing_secret(data_dir));
  state.data_dir = data_dir;
  state.lan_port = kLanPort;
  return state;
}

}  // namespace zel
