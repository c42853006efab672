/*
 * Runs the GTK side of the desktop shell: one main loop, a table of labelled windows, and web
 * views showing either interface pages or display pages. Other threads reach GTK through the loop
 * queue; calls that need an answer wait for it in on_loop. The shell must be built on the thread
 * that later runs it, because that thread is recorded as the loop's. The splash and main windows
 * exist from construction on, hidden until shown, while display windows are made on request. When
 * the loop ends, the queue is closed and work can no longer be posted to GTK.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <map>
#include <stdexcept>
#include <thread>

#include "shell/gtk/command_channel.hpp"
#include "shell/gtk/glib_log.hpp"
#include "shell/gtk/interface_scheme.hpp"
#include "shell/gtk/loop_queue.hpp"

namespace zel::shell::gtk {
namespace {

constexpr const char* kDisplayTitle = "Zel Davud";

// Fixed description of a window that shows an interface page; the label is also its key in the
// window table.
struct InterfaceWindow {
  const char* label;
  const char* page;
  int width;
  int height;
  int min_width;  // 0: no minimum
  int min_height;
  const char* title;  // nullptr: the shell's default
  bool splash;
};

constexpr InterfaceWindow kSplash{kSplashWindow, "splashscreen.html", 340, 280, 0, 0, nullptr, true};
constexpr InterfaceWindow kMain{kMainWindow, "index.html", 1200, 780, 960, 640, "Mirvo", false};

// Interface windows stay on the interface; a link to the LAN server or the web opens in the
// user's browser instead, so no other page ever runs beside the command channel.
gboolean keep_to_interface(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit. Response decisions take this way out, since only the
  // choice of address matters here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // An interface address may load in place but may not open a second window; that case falls
  // through and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_interface_url(uri)) return FALSE;
  // Only a real click reaches the browser; a redirect or a script's navigation is dropped without
  // opening anything.
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (clicked && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"))) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

constexpr const char* kWebViewFolder = "webview";

// Keeps the web views' storage and cache under the given folder, readable by the owner alone. The
// caller owns the returned context and releases it; the context holds its own reference to the
// data manager.
WebKitWebContext* own_web_context(const std::filesystem::path& folder) {
  const auto data = folder / "data";
  const auto cache = folder / "cache";
  for (const auto& made : {folder, data, cache}) g_mkdir_with_parents(made.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

// Called from the main loop rather than inside the signal itself, so GTK calls are allowed. The
// source stays installed because run removes it by id afterwards, and GLib complains about an id
// already gone.
gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

struct GtkShell::Impl {
  // Neither pointer is owned: GTK keeps the window until it is destroyed, and the window holds the
  // view. An entry is valid until the "destroy" signal removes it.
  struct Window {
    GtkWidget* window;
    WebKitWebView* view;
  };
  // Handed to a window's "destroy" signal, with its own copy of the label so that it does not
  // depend on the table entry being erased.
  struct WindowLink {
    Impl* impl;
    std::string label;
  };

  GtkShellOptions options;
  // Taken at construction and compared in on_loop; building the shell on one thread and running it
  // on another would break every direct call.
  std::thread::id loop_thread = std::this_thread::get_id();
  std::shared_ptr<LoopQueue> loop = LoopQueue::create();
  WebKitWebContext* context = nullptr;
  std::unique_ptr<CommandChannel> channel;
  std::map<std::string, Window> windows;
  bool loop_closed = false;

  // The order matters: the log writer goes in first to catch GTK's start-up messages, and the
  // scheme and the channel must exist before the windows that load pages through them.
  explicit Impl(GtkShellOptions opts) : options(std::move(opts)) {
    forward_glib_log(options.logger);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("impossible d'ouvrir l'affichage");
    context = own_web_context(options.data_dir / kWebViewFolder);
    register_interface_scheme(context, options.lan_port, options.interface_file);
    channel = std::make_unique<CommandChannel>(loop, options.lan_port);
    add_interface_window(kSplash);
    add_interface_window(kMain);
  }

  ~Impl() {
    // Closed first, so that no posted work runs on a shell being taken apart.
    close_loop();
    // The table is emptied before the windows go: their "destroy" handlers then find nothing to
    // erase, the loop below is not disturbed, and closing the main window does not ask for a quit.
    auto remaining = std::move(windows);
    windows.clear();
    for (auto& [label, window] : remaining) gtk_widget_destroy(window.window);
    // Comes after the windows, whose message handlers hold a plain pointer to the channel.
    channel.reset();
    g_object_unref(context);
  }

  // Reached both when run ends and from the destructor; the flag makes the second call do nothing.
  void close_loop() {
    if (loop_closed) return;
    loop_closed = true;
    loop->close();
  }

  // Runs `fn` on the loop's thread and waits for it; `fallback` once the loop has ended.
  template <class Fn, class R>
  R on_loop(Fn fn, R fallback) {
    // On the loop's own thread the work runs directly: waiting for a posted copy would block the
    // very loop that has to run it. This path also works after the queue is closed.
    if (std::this_thread::get_id() == loop_thread) return fn();
    // The promise lives only in the posted work: work dropped unrun breaks it.
    auto done = std::make_shared<std::promise<R>>();
    auto outcome = done->get_future();
    loop->post([done = std::move(done), fn = std::move(fn)]() mutable { done->set_value(fn()); });
    try {
      // Throws when the promise was destroyed without a value, which is how a waiting thread
      // learns that the loop is gone.
      return outcome.get();
    } catch (const std::future_error&) {
      return fallback;
    }
  }

  // Applies `act` to the window on the loop's thread; false when there is no such window.
  bool act_on(const std::string& label, void (*act)(GtkWidget*)) {
    return on_loop(
        [this, label, act] {
          const auto* window = find(label);
          if (window != nullptr) act(window->window);
          return window != nullptr;
        },
        false);
  }

  const Window* find(const std::string& label) const {
    const auto found = windows.find(label);
    return found == windows.end() ? nullptr : &found->second;
  }

  // Every window passes through here once, so that its entry disappears however it is closed, by
  // the user or by the program.
  void track(const std::string& label, GtkWidget* window, WebKitWebView* view) {
    windows[label] = Window{window, view};
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
          auto* link = static_cast<WindowLink*>(data);
          link->impl->forget(link->label, widget);
        }),
        new WindowLink{this, label}, [](gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); },
        GConnectFlags(0));
  }

  void forget(const std::string& label, GtkWidget* widget) {
    const auto found = windows.find(label);
    // The widget is compared too, so that a late signal from an old window cannot drop a newer one
    // filed under the same label.
    if (found == windows.end() || found->second.window != widget) return;
    windows.erase(found);
    // The program lives as long as its main window.
    if (label == kMainWindow && gtk_main_level() > 0) gtk_main_quit();
  }

  void add_interface_window(const InterfaceWindow& spec) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    // Attached before the page loads, because the channel's script takes effect only at the start
    // of a document. The view holds its own reference to the manager, which is why ours can go.
    channel->attach(manager, view);
    g_object_unref(manager);
    g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_interface), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    if (spec.min_width > 0) {
      GdkGeometry geometry{};
      geometry.min_width = spec.min_width;
      geometry.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (spec.splash) {
      gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
      gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    }
    if (spec.title != nullptr) gtk_window_set_title(GTK_WINDOW(window), spec.title);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Only the view is shown; the window stays hidden while its page loads, until run shows the
    // splash or show_window is called.
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, interface_url(spec.page).c_str());
    track(spec.label, window, view);
  }

  // Leaves display windows out on purpose: the channel reinstalls its page script in each view it
  // is given, and those pages must not receive it.
  std::vector<WebKitWebView*> interface_views() const {
    std::vector<WebKitWebView*> views;
    for (const auto* label : {kSplashWindow, kMainWindow}) {
      if (const auto* window = find(label)) views.push_back(window->view);
    }
    return views;
  }

  std::optional<MonitorList> list_monitors(const std::string& label) const {
    const auto* window = find(label);
    if (window == nullptr) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(window->window);
    // May be null when the system names no primary monitor; then nothing matches below and
    // list.primary stays empty.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    MonitorList list;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      // GDK measures in scaled units, so multiplying gives physical pixels: an area of 1280 by 720
      // at scale 2 is listed as 2560 by 1440.
      const int scale = gdk_monitor_get_scale_factor(monitor);
      Monitor entry;
      if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') entry.name = model;
      entry.x = area.x * scale;
      entry.y = area.y * scale;
      entry.width = static_cast<std::uint32_t>(area.width * scale);
      entry.height = static_cast<std::uint32_t>(area.height * scale);
      // Taken before the push, so the size is the index this monitor is about to get. Listing them
      // all in GDK's order is what lets open use the same index.
      if (monitor == primary) list.primary = list.monitors.size();
      list.monitors.push_back(std::move(entry));
    }
    return list;
  }

  std::optional<std::string> open(const WindowRequest& request) {
    GdkDisplay* display = gdk_display_get_default();
    // Checked again although callers check their list, because a monitor can be unplugged in
    // between. It comes before the old window is destroyed, so a refusal changes nothing.
    if (request.monitor >= static_cast<std::size_t>(gdk_display_get_n_monitors(display))) return "ecran introuvable";
    GdkMonitor* monitor = gdk_display_get_monitor(display, static_cast<int>(request.monitor));
    // Destroying it also removes its entry through forget, so the label is free when the new
    // window is tracked.
    if (const auto* old = find(request.label)) gtk_widget_destroy(old->window);

    // A page of the LAN server: its own content manager, so it never sees the command channel.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kDisplayTitle);
    // A screen shows only its page: no frame, above the desktop's other windows, not in the taskbar.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    GdkRectangle area{};
    // Left in GDK's units, unlike in list_monitors, because moving and sizing a window expect
    // those.
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
    gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    track(request.label, window, view);
    webkit_web_view_load_uri(view, request.url.c_str());
    gtk_widget_show_all(window);
    if (request.fullscreen) {
      gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gdk_display_get_default_screen(display),
                                       static_cast<int>(request.monitor));
    }
    return std::nullopt;
  }

  // Runs `body` as an asynchronous function in the page and fulfils `done` with the result as JSON
  // or with the error text. A missing window is answered at once, so the caller does not wait for
  // a page that is not there.
  void script(const std::string& label, const std::string& body, std::shared_ptr<std::promise<ScriptOutcome>> done) {
    const auto* window = find(label);
    if (window == nullptr) {
      done->set_value({false, "fenetre introuvable"});
      return;
    }
    webkit_web_view_call_async_javascript_function(
        window->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy of the shared pointer made for the C callback, so it is freed
          // on both ways out.
          std::unique_ptr<std::shared_ptr<std::promise<ScriptOutcome>>> outcome(
              static_cast<std::shared_ptr<std::promise<ScriptOutcome>>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            (*outcome)->set_value({false, error != nullptr ? error->message : ""});
            g_clear_error(&error);
            return;
          }
          // A result with no JSON form gives a null pointer here and is reported as the text
          // "null".
          char* json = jsc_value_to_json(value, 0);
          (*outcome)->set_value({true, json != nullptr ? json : "null"});
          g_free(json);
          g_object_unref(value);
        },
        new std::shared_ptr<std::promise<ScriptOutcome>>(std::move(done)));
  }
};

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkShell::~GtkShell() = default;

// Set directly, not posted, so it belongs on the loop's thread, before run. Commands that arrive
// without a handler are rejected as unknown.
void GtkShell::set_command_handler(CommandHandler handler) { impl_->channel->set_handler(std::move(handler)); }

void GtkShell::run(std::function<void()> on_setup) {
  if (const auto* splash = impl_->find(kSplashWindow)) gtk_widget_show(splash->window);
  // Posted rather than called, so the setup runs from inside the loop and may already use quit.
  impl_->loop->post(std::move(on_setup));
  const guint interrupt = g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
  const guint terminate = g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
  gtk_main();
  g_source_remove(interrupt);
  g_source_remove(terminate);
  // Releases threads still waiting in on_loop; from here on they get their fallback.
  impl_->close_loop();
}

void GtkShell::quit() {
  // Posting lets any thread ask to quit. The level test skips the call when no main loop is
  // running, which GTK would log as an error.
  impl_->loop->post([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

bool GtkShell::has_window(const std::string& label) {
  // An action that does nothing turns act_on into a plain test of existence.
  return impl_->act_on(label, [](GtkWidget*) {});
}

bool GtkShell::show_window(const std::string& label) { return impl_->act_on(label, gtk_widget_show); }

bool GtkShell::focus_window(const std::string& label) {
  return impl_->act_on(label, [](GtkWidget* window) { gtk_window_present(GTK_WINDOW(window)); });
}

// Destroyed rather than asked to close: GTK ignores a close request to a window never shown.
bool GtkShell::close_window(const std::string& label) { return impl_->act_on(label, gtk_widget_destroy); }

std::optional<MonitorList> GtkShell::monitors(const std::string& window_label) {
  return impl_->on_loop([this, window_label] { return impl_->list_monitors(window_label); },
                        std::optional<MonitorList>());
}

std::optional<std::string> GtkShell::open_window(const WindowRequest& request) {
  // The fallback has to be a text, because an empty answer would mean that the window was opened.
  return impl_->on_loop([this, request] { return impl_->open(request); },
                        std::optional<std::string>("le programme s'arrete"));
}

void GtkShell::set_lan_server(const LanServerState& state) {
  // The views are collected when the work runs, not when it is posted, so a window closed
  // meanwhile is not touched.
  impl_->loop->post([this, state] { impl_->channel->set_lan_server(state, impl_->interface_views()); });
}

bool GtkShell::is_window_visible(const std::string& label) {
  return impl_->on_loop(
      [this, label] {
        const auto* window = impl_->find(label);
        return window != nullptr && gtk_widget_get_visible(window->window);
      },
      false);
}

std::string GtkShell::window_title(const std::string& label) {
  return impl_->on_loop(
      [this, label] {
        const auto* window = impl_->find(label);
        const char* title = window != nullptr ? gtk_window_get_title(GTK_WINDOW(window->window)) : nullptr;
        // Copied on the loop's thread, since the text belongs to GTK and can change or vanish with
        // the window.
        return std::string(title != nullptr ? title : "");
      },
      std::string());
}

std::future<ScriptOutcome> GtkShell::run_script(const std::string& label, std::string body) {
  auto done = std::make_shared<std::promise<ScriptOutcome>>();
  auto outcome = done->get_future();
  // Once this returns, only the posted work holds the promise; if it is dropped unrun, the future
  // throws instead of waiting for ever.
  impl_->loop->post([this, label, body = std::move(body), done]() mutable { impl_->script(label, body, done); });
  return outcome;
}

}  // namespace zel::shell::gtk

// The one symbol the module exports; the program finds it with dlsym.
extern "C" __attribute__((visibility("default"))) zel::shell::Shell* zel_davud_make_gtk_shell(
    const zel::shell::gtk::GtkShellOptions& options, std::string& error) {
  // A failure crosses the module boundary as a text and a null pointer, which the loader turns
  // back into an exception. On success the caller owns the shell.
  try {
    return new zel::shell::gtk::GtkShell(options);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}
// dlsym checks no types and the loader casts what it finds, so a changed signature has to fail
// here, when compiling.
static_assert(std::is_same_v<decltype(&zel_davud_make_gtk_shell), zel::shell::gtk::ModuleEntry>);
