#include "commit_times.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "db/transaction.hpp"
#include "db/write.hpp"
#include "load.hpp"

namespace zel::bench {

CommitTimes::CommitTimes(db::Pool& pool, std::vector<double>& times, Span span)
    : pool_(pool), times_(times), span_(span) {
  // Under the write lock, as every statement on that connection: no write runs while it changes.
  db::write(pool_, [this](db::Database& db) {
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &CommitTimes::on_event, this);
  });
}

CommitTimes::~CommitTimes() {
  db::write(pool_, [](db::Database& db) { sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr); });
}

int CommitTimes::on_event(unsigned event, void* self, void* statement, void*) {
  auto& times = *static_cast<CommitTimes*>(self);
  auto* s = static_cast<sqlite3_stmt*>(statement);
  if (event == SQLITE_TRACE_STMT) {
    const std::string_view sql = sqlite3_sql(s);
    if (sql == (times.span_ == Span::Commit ? "COMMIT" : "BEGIN IMMEDIATE"))
      times.started_ = std::chrono::steady_clock::now();
    // A write that began before the trace did (the constructor's own) has no start to time from.
    times.commit_ = sql == "COMMIT" && times.started_ != std::chrono::steady_clock::time_point{} ? s : nullptr;
  } else if (s == times.commit_) {
    times.times_.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - times.started_).count());
    times.commit_ = nullptr;
    times.started_ = {};
  }
  return 0;
}

nlohmann::ordered_json span_figures(std::vector<double> times_us) {
  Samples spans;
  spans.latencies_us = std::move(times_us);
  std::sort(spans.latencies_us.begin(), spans.latencies_us.end());
  return {{"p50_us", std::round(spans.percentile_us(0.5))},
          {"p99_us", std::round(spans.percentile_us(0.99))},
          {"count", spans.latencies_us.size()}};
}

}  // namespace zel::bench
