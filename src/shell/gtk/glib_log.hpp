#pragma once

namespace zel::shell::gtk {

// Sends the records of GLib, GTK and WebKit to the program's log, each under its log domain
// as target, with the levels GLib itself would show. Idempotent.
void forward_glib_log();

}  // namespace zel::shell::gtk
