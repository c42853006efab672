#pragma once
// The desktop commands from the command line: a UNIX socket in the data folder through which
// `zel-davud command` reaches the program that holds the folder. Only the folder's owner can
// open it (the socket at 0600, and the caller's user checked), so it reaches no further than
// the window's own channel does. One call a connection: a JSON line {"command", "args"}
// answered by {"value"} or {"error"}.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

inline constexpr const char* kChannelFile = "zel-davud.sock";
inline constexpr std::size_t kChannelRequestBytes = 64 * 1024;
// What the answer of a channel that closed without one reads.
inline constexpr const char* kChannelClosed = "le serveur Zel Davud a ferme le canal sans repondre";

struct ChannelLimits {
  // For the request to arrive, and for the answer to be read once it is written.
  std::chrono::milliseconds wait = std::chrono::seconds(10);
  std::size_t connections = 16;
};

class LocalChannel {
 public:
  using Limits = ChannelLimits;

  // Listens from here on, replacing a socket a killed process left: a call made while the
  // program is still starting waits in the backlog instead of being refused. Throws
  // std::runtime_error "{socket}: {the system's text}".
  explicit LocalChannel(const std::filesystem::path& data_dir, Limits limits = {});
  // Removes the socket; connections still open end with their context.
  ~LocalChannel();
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  // Answers the calls through the dispatcher, on the context, from now on; called once. The
  // context and the dispatcher outlive the connections.
  void serve(boost::asio::io_context& io, Dispatcher& dispatcher);

 private:
  std::filesystem::path socket_;
  Limits limits_;
  int fd_;  // handed to the context by serve()
};

// Sends one call to the program that serves the folder's channel and waits for its answer;
// nullopt when nobody listens there. Throws std::runtime_error when the socket cannot be
// reached for another reason (another user's folder).
std::optional<CommandReply> call_over_channel(const std::filesystem::path& data_dir, const std::string& name,
                                              const nlohmann::json& args);

}  // namespace zel::commands
