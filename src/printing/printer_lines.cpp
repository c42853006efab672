/*
 * Keeps one Line per printer id, all under one mutex. A job takes a Place, waits its turn through
 * it, and leaving hands the printer to the next start. Starts run after the mutex is released, so
 * they may call back into this class.
 */
#include "printing/printer_lines.hpp"

namespace zel::printing {

std::shared_ptr<PrinterLines::Place> PrinterLines::take(const std::string& printer_id) {
  {
    std::lock_guard lock(mutex_);
    auto& line = lines_[printer_id];
    // The count includes the job printing: at 8 places a ninth is still given, at 9 the answer is
    // null.
    if (line.places > kWaitingPerPrinter) return nullptr;
    ++line.places;
  }
  return std::make_shared<Place>(shared_from_this(), printer_id);
}

void PrinterLines::wait_turn(const std::string& printer_id, std::function<void()> start) {
  {
    std::lock_guard lock(mutex_);
    auto& line = lines_[printer_id];
    if (line.printing) {
      line.waiting.push_back(std::move(start));
      return;
    }
    line.printing = true;
  }
  start();
}

void PrinterLines::leave(const std::string& printer_id, bool had_turn) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    const auto found = lines_.find(printer_id);
    auto& line = found->second;
    --line.places;
    if (had_turn) {
      if (line.waiting.empty()) {
        line.printing = false;
      } else {
        // `printing` stays true during the handover, so a job arriving before next() runs queues
        // instead of printing beside it.
        next = std::move(line.waiting.front());
        line.waiting.pop_front();
      }
    }
    // Dropping empty lines keeps the map from growing with each printer id ever used.
    if (line.places == 0) lines_.erase(found);
  }
  if (next) next();
}

}  // namespace zel::printing
