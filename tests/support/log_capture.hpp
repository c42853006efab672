/*
 * Attaches one in-memory sink to each named logger and detaches it on destruction. Logging threads
 * append copies of their messages to the sink, while the test reads snapshots of the list, both
 * under the sink's own records mutex.
 */
#pragma once
// Keeps what the program logs under its targets while the capture lives. Install it before
// starting anything that logs, and let it go after everything has stopped.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace zel::test {

struct LogRecord {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(std::vector<std::string> targets = {kLogTarget, "zel_davud_lib::backup"})
      : sink_(std::make_shared<Sink>()) {
    for (const auto& target : targets) {
      auto log = logger(target);
      // The logger's list of sinks has no lock of its own, so nothing may be logging through it
      // while it is changed here or in the destructor.
      log->sinks().push_back(sink_);
      loggers_.push_back(log);
    }
  }

  ~LogCapture() {
    for (const auto& log : loggers_) {
      auto& sinks = log->sinks();
      // Compares pointers, so only this capture's sink goes and the logger's other sinks stay.
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Answers a copy, so callers can walk it while other threads go on logging.
  std::vector<LogRecord> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }

  // How many records carry exactly this message.
  std::size_t count(const std::string& message) const {
    const auto all = records();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const LogRecord& r) { return r.message == message; }));
  }

  std::size_t count_starting_with(const std::string& prefix) const {
    const auto all = records();
    // Searching backwards from position 0 can match only at the start; an empty prefix counts
    // every record.
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const LogRecord& r) { return r.message.rfind(prefix, 0) == 0; }));
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex records_mutex;
    std::vector<LogRecord> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      // The message only holds views that last for this call, so the name and text are copied into
      // strings.
      records.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                         std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace zel::test
