/*
 * Finds, loads and starts the desktop module at run time, so the program can still start without a
 * window where GTK is absent. A module that will not load gives a null shell and a warning, while
 * one that loads but fails to build its shell throws.
 */
#include "shell/desktop_module.hpp"

#include <dlfcn.h>

#include <stdexcept>

#include "common/log.hpp"
#include "http/message.hpp"
#include "static_files/interface_files.hpp"

namespace zel::shell {
namespace {

std::shared_ptr<Shell> unavailable(const std::filesystem::path& module) {
  // dlerror clears the message as it returns it, so it is read once, before anything else can call
  // the loader.
  const char* reason = dlerror();
  logger()->warn("module du bureau indisponible ({}): {}; demarrage sans fenetre", module.string(),
                 reason != nullptr ? reason : "");
  return nullptr;
}

}  // namespace

std::filesystem::path desktop_module_path() {
  std::error_code unknown;  // then the loader's own search finds it or warns
  return std::filesystem::read_symlink("/proc/self/exe", unknown).parent_path() / gtk::kModuleFile;
}

gtk::GtkShellOptions desktop_shell_options(std::uint16_t lan_port, const std::filesystem::path& data_dir) {
  return {
      .lan_port = lan_port,
      .data_dir = data_dir,
      .interface_file =
          [](const std::string& path) {
            // Interface files are served in process: a request holding just the path goes to the
            // static file code, and its status, type and body are repackaged for the module.
            http::Request request;
            request.path = path;
            auto file = static_files::serve_interface_file(request);
            const auto type = file.headers.get("content-type");
            return gtk::InterfaceFile{file.status, std::string(type.value_or("")), std::move(file.body)};
          },
      .logger = [](const std::string& target) { return logger(target); },
  };
}

std::shared_ptr<Shell> load_desktop_shell(const std::filesystem::path& module, const gtk::GtkShellOptions& options) {
  // RTLD_NOW resolves every function at once, so a missing library or symbol shows up here as a
  // null handle instead of ending the process at a later call.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return unavailable(module);
  auto* entry = reinterpret_cast<gtk::ModuleEntry>(dlsym(handle, gtk::kModuleEntry));
  if (entry == nullptr) return unavailable(module);
  std::string error;
  Shell* shell = entry(options, error);
  if (shell == nullptr) throw std::runtime_error(error);
  return std::shared_ptr<Shell>(shell);
}

}  // namespace zel::shell
