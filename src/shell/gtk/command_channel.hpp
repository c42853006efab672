#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/loop_queue.hpp"
#include "shell/shell.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace zel::shell::gtk {

// The pages of the program's own windows call `window.zelDesktop.invoke(name, args)`, which
// posts {command, args} to a WebKit message handler; the call's promise settles with the
// command's reply. Only pages of the interface scheme are heard. Lives on the loop's thread.
class CommandChannel {
 public:
  CommandChannel(std::shared_ptr<LoopQueue> loop, std::uint16_t lan_port);
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  void set_handler(CommandHandler handler) { handler_ = std::move(handler); }
  // Gives the window's pages the channel; the manager must belong to `view`.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);
  // What `window.zelDesktop.lanServer` says from now on, in the attached views given and in
  // those attached later; their pages also get a "zel-lan-server" event with it.
  void set_lan_server(const LanServerState& state, const std::vector<WebKitWebView*>& views);

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  struct Attachment;

  static int on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        void* attachment);
  void receive(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply);
  void settle(std::uint64_t id, bool ok, const std::string& text);
  CommandCall make_call(std::string name, nlohmann::json args, std::uint64_t id);

  std::shared_ptr<LoopQueue> loop_;
  std::uint16_t lan_port_;
  std::string page_script_;
  CommandHandler handler_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 0;
};

}  // namespace zel::shell::gtk
