#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "shell/gtk/module.hpp"
#include "shell/shell.hpp"

namespace zel::shell {

// The desktop module beside the running program.
std::filesystem::path desktop_module_path();

// The options that give the module the program's interface files, logs and data folder.
gtk::GtkShellOptions desktop_shell_options(std::uint16_t lan_port, const std::filesystem::path& data_dir);

// The desktop shell built by the module at `module`; nullptr, with a logged warning, when the
// module cannot be loaded. Throws std::runtime_error when the module cannot build the shell.
// A loaded module stays loaded: the shell's code and GTK's threads live as long as the process.
std::shared_ptr<Shell> load_desktop_shell(const std::filesystem::path& module, const gtk::GtkShellOptions& options);

}  // namespace zel::shell
