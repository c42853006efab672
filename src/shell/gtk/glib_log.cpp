/*
 * Installs a GLib log writer that passes each record to the logger named after its domain.
 */
#include "shell/gtk/glib_log.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>
#include <string>

namespace zel::shell::gtk {
namespace {

// Bits are tested one by one because the flags can also carry markers such as "fatal". The names
// shift by one: GLib's error, which ends the process, becomes critical, and its critical becomes
// err.
spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  if (flags & G_LOG_LEVEL_ERROR) return spdlog::level::critical;
  if (flags & G_LOG_LEVEL_CRITICAL) return spdlog::level::err;
  if (flags & G_LOG_LEVEL_WARNING) return spdlog::level::warn;
  if (flags & G_LOG_LEVEL_DEBUG) return spdlog::level::debug;
  return spdlog::level::info;
}

GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer data) {
  const auto& logger = *static_cast<const LoggerOf*>(data);
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
  }
  // A record GLib would hide, such as debug output nobody asked for, is reported as handled so
  // that it goes no further.
  if (g_log_writer_default_would_drop(flags, domain)) return G_LOG_WRITER_HANDLED;
  // The message is passed as an argument, so braces in it are not read as a format.
  logger(domain != nullptr ? domain : "glib")->log(level_of(flags), "{}", message != nullptr ? message : "");
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_log(LoggerOf logger) {
  // GLib accepts one writer per process, which keeps its loggers for as long.
  static std::once_flag once;
  std::call_once(once, [&] { g_log_set_writer_func(write, new LoggerOf(std::move(logger)), nullptr); });
}

}  // namespace zel::shell::gtk
