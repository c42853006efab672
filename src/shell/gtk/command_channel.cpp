/*
 * Carries commands from the interface pages to the program and their answers back. A script
 * injected at document start gives each page its invoke function; a call arrives in receive, is
 * stored under a fresh id with its WebKit reply, and goes to the handler. The handler may answer
 * from another thread, since the answer is posted to the loop, where settle looks the id up and
 * replies. The LAN server's state travels the other way, built into the script for later pages and
 * sent as an event to the current one.
 */
#include "shell/gtk/command_channel.hpp"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "shell/gtk/interface_scheme.hpp"

namespace zel::shell::gtk {
namespace {

// Must match the name the page script looks up, handlers.zel, and the detail of the signal
// connected in attach.
constexpr const char* kHandlerName = "zel";

// Rejections carry the command's own text, not an Error object around it.
constexpr const char* kPageScript = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zel;
  if (!channel) return;
  function invoke(command, args) {
    return channel.postMessage({ command: command, args: args === undefined ? {} : args })
      .catch(function (error) {
        throw (error && error.message !== undefined) ? error.message : error;
      });
  }
  var lanServer = {LAN};
  window.addEventListener("zel-lan-server", function (event) { lanServer = event.detail; });
  Object.defineProperty(window, "zelDesktop", {
    value: Object.freeze({
      apiBase: "http://127.0.0.1:{PORT}",
      invoke: invoke,
      get lanServer() { return lanServer; }
    })
  });
})();)js";

std::string page_script(std::uint16_t lan_port, const nlohmann::json& lan_server) {
  std::string script = kPageScript;
  // The port goes in first: the state's JSON is inserted last, so text inside it is never searched
  // for a marker.
  for (const auto& [marker, value] : {std::pair<std::string, std::string>{"{PORT}", std::to_string(lan_port)},
                                      std::pair<std::string, std::string>{"{LAN}", json_text(lan_server)}}) {
    script.replace(script.find(marker), marker.size(), value);
  }
  return script;
}

// Injected into the top frame alone, before the page's own scripts run, so those can use
// zelDesktop at once. The manager keeps its own reference, so ours is released.
void add_page_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

// What the signal handler needs to find its way back, one per attached view. Both pointers are
// borrowed: the channel must outlive the managers it is attached to. The closure deletes this
// object when the signal is disconnected.
struct CommandChannel::Attachment {
  CommandChannel* channel;
  WebKitWebView* view;
};

CommandChannel::CommandChannel(std::shared_ptr<LoopQueue> loop, std::uint16_t lan_port)
    : loop_(std::move(loop)),
      lan_port_(lan_port),
      page_script_(page_script(
          lan_port,
          LanServerState{.phase = LanServerState::Phase::Starting, .port = lan_port, .reason = {}}.to_json())) {}

// Calls still waiting are rejected, so that their promises do not hang, and the two references
// taken in receive are given back.
CommandChannel::~CommandChannel() {
  for (auto& [id, pending] : pending_) {
    webkit_script_message_reply_return_error_message(pending.reply, "le programme s'arrete");
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
}

void CommandChannel::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  add_page_script(manager, page_script_);

  // Connected before the handler is registered, so no message can arrive with nobody listening.
  const auto signal = fmt::format("script-message-with-reply-received::{}", kHandlerName);
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(&CommandChannel::on_message), new Attachment{this, view},
      [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

void CommandChannel::set_lan_server(const LanServerState& state, const std::vector<WebKitWebView*>& views) {
  const auto detail = state.to_json();
  // Stored even when no view is given, because attach hands this text to later windows.
  page_script_ = page_script(lan_port_, detail);
  // Doubled braces are literal ones for fmt, so the page receives {detail: ...} with the JSON
  // standing as a JavaScript value.
  const auto update =
      fmt::format("window.dispatchEvent(new CustomEvent('zel-lan-server', {{detail: {}}}));", json_text(detail));
  for (auto* view : views) {
    // Pages loaded from now on start with the new state; the one shown learns it at once.
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // Removes every script of the manager, not just the old page script; a script added elsewhere
    // would have to be added again here.
    webkit_user_content_manager_remove_all_scripts(manager);
    add_page_script(manager, page_script_);
    if (is_interface_url(webkit_web_view_get_uri(view))) {
      webkit_web_view_evaluate_javascript(view, update.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

int CommandChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               void* data) {
  auto* attachment = static_cast<Attachment*>(data);
  attachment->channel->receive(attachment->view, message, reply);
  // TRUE tells WebKit that the message is handled, even when the reply comes later.
  return TRUE;
}

void CommandChannel::receive(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply) {
  // A window that has left the interface (it cannot navigate away, but a page can try) is
  // not one of ours any more.
  if (!is_interface_url(webkit_web_view_get_uri(view))) {
    webkit_script_message_reply_return_error_message(reply, "canal de commandes refuse pour cette page");
    return;
  }
  // Parsing runs without exceptions: bad or missing text gives a discarded value, which fails the
  // object test below.
  char* text = jsc_value_to_json(message, 0);
  auto call = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
  g_free(text);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "appel de commande invalide");
    return;
  }
  auto name = call["command"].get<std::string>();
  auto args = call.contains("args") ? call["args"] : nlohmann::json::object();

  // Ids are not reused, so a late answer cannot reach another call.
  const auto id = next_id_++;
  // WebKit lends the reply and the context for this callback only; the references keep both until
  // settle. The entry exists before the handler runs, so its answer has something to find.
  pending_.emplace(
      id, Pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
  // The name is copied into the call because the rejection still needs it. No handler and an
  // unknown command are treated alike.
  if (!handler_ || !handler_(make_call(name, std::move(args), id))) {
    settle(id, false, fmt::format("commande inconnue: {}", name));
  }
}

CommandCall CommandChannel::make_call(std::string name, nlohmann::json args, std::uint64_t id) {
  // Settling happens on the loop's thread, whichever thread the command answers from.
  auto loop = loop_;
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  // The value is turned into text on the answering thread; `this` is used only in the posted work.
  // The queue is therefore to be closed before the channel is destroyed.
  call.resolve = [this, loop, id](nlohmann::json value) {
    loop->post([this, id, text = json_text(value)] { settle(id, true, text); });
  };
  call.reject = [this, loop, id](std::string message) {
    loop->post([this, id, message = std::move(message)] { settle(id, false, message); });
  };
  return call;
}

void CommandChannel::settle(std::uint64_t id, bool ok, const std::string& text) {
  const auto found = pending_.find(id);
  // The first answer wins: a second one, or one after a refusal, finds no entry and is dropped.
  if (found == pending_.end()) return;
  // The pointers are copied out before the erase destroys the entry; the references they carry are
  // released at the end.
  auto [reply, context] = found->second;
  pending_.erase(found);
  if (ok) {
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace zel::shell::gtk
