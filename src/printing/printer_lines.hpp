#pragma once
// One print in flight per printer and a short line of jobs waiting behind it: a printer that
// never reads holds one printing thread and its own jobs, never another printer's.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zel::printing {

inline constexpr std::size_t kWaitingPerPrinter = 8;

class PrinterLines : public std::enable_shared_from_this<PrinterLines> {
 public:
  class Place;

  // A place in the printer's line; none when a job prints on it and kWaitingPerPrinter wait.
  std::shared_ptr<Place> take(const std::string& printer_id);

 private:
  struct Line {
    std::size_t places = 0;  // taken and not yet done
    bool printing = false;
    std::deque<std::function<void()>> waiting;  // the starts of the jobs behind the one printing
  };

  void wait_turn(const std::string& printer_id, std::function<void()> start);
  // Gives the place back; `had_turn`: the printer passes to the next job in line.
  void leave(const std::string& printer_id, bool had_turn);

  std::mutex mutex_;
  std::map<std::string, Line> lines_;
};

// A job's place from its admission to the end of its print.
class PrinterLines::Place {
 public:
  Place(std::shared_ptr<PrinterLines> lines, std::string printer_id)
      : lines_(std::move(lines)), printer_id_(std::move(printer_id)) {}
  ~Place() { done(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Calls `start` once the printer is free: at once, or when the job before this one is done.
  // Called once at most.
  void wait_turn(std::function<void()> start) {
    in_line_ = true;
    lines_->wait_turn(printer_id_, std::move(start));
  }
  // The print is over, or never came: the place goes, and the printer to the next job in line.
  void done() {
    if (done_) return;
    done_ = true;
    lines_->leave(printer_id_, in_line_);
  }

 private:
  std::shared_ptr<PrinterLines> lines_;
  std::string printer_id_;
  bool in_line_ = false;
  bool done_ = false;
};

}  // namespace zel::printing
