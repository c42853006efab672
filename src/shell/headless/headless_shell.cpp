/*
 * Runs an event loop without windows: run() blocks its caller until a signal or quit() stops the
 * shared io_context.
 */
#include "shell/headless/headless_shell.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>

namespace zel::shell::headless {

void HeadlessShell::run(std::function<void()> on_setup) {
  boost::asio::signal_set signals(io_, SIGINT, SIGTERM);
  signals.async_wait([this](const boost::system::error_code& ec, int) {
    if (!ec) io_.stop();
  });
  // Keeps io_.run() waiting when nothing is queued, even if the signal wait ends with an error.
  auto work = boost::asio::make_work_guard(io_);
  boost::asio::post(io_, std::move(on_setup));
  io_.run();
}

std::optional<std::string> HeadlessShell::open_window(const WindowRequest&) { return "aucune fenetre sans affichage"; }

}  // namespace zel::shell::headless
