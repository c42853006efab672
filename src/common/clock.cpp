/*
 * Converts instants to and from RFC 3339 text and reads the system clock. Parsing moves a small
 * cursor through the text from left to right and gives up at the first character that does not
 * fit; the calendar and time ranges are checked once the whole text has been read. Formatting
 * writes UTC only, while parsing takes any offset and converts it to UTC.
 */
#include "common/clock.hpp"

#include <fmt/format.h>

#include <iterator>

namespace zel {
namespace {

// Its position never passes the end of the text, so the remaining length cannot wrap around. A
// failed digits() or take() leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` ASCII digits.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  // A NUL as the second character means there is no alternative to the first.
  bool take(char a, char b = '\0') {
    if (pos_ < text_.size() && (text_[pos_] == a || (b != '\0' && text_[pos_] == b))) {
      ++pos_;
      return true;
    }
    return false;
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool take_separator(Cursor& in, DateTimeSeparator separator) {
  return in.take('T', 't') || (separator == DateTimeSeparator::TOrSpace && in.take(' '));
}

}  // namespace

Instant SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::string to_rfc3339(Instant instant) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so the time of day is never negative: one microsecond before
  // 1970 gives 1969-12-31 and 23:59:59.999999.
  const auto day = floor<days>(instant);
  const year_month_day date(day);
  const hh_mm_ss time(instant - day);
  auto out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                         static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                         time.minutes().count(), time.seconds().count());
  // The fewest of 3 or 6 digits that show the fraction exactly. "+" sorts below every digit and
  // "." above "+", so the texts keep the order of their instants.
  const auto micros = time.subseconds().count();
  // 500000 microseconds are written ".500", 123456 ".123456" and 120 ".000120"; a zero fraction
  // writes nothing.
  if (micros % 1000 != 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", micros);
  } else if (micros != 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", micros / 1000);
  }
  out += "+00:00";
  return out;
}

std::optional<Instant> parse_rfc3339(std::string_view text, DateTimeSeparator separator) {
  using namespace std::chrono;
  Cursor in(text);
  const auto year = in.digits(4);
  if (!year || *year == 0 || !in.take('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || !take_separator(in, separator)) return std::nullopt;
  const auto hour = in.digits(2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.digits(2);
  if (!minute || !in.take(':')) return std::nullopt;
  const auto second = in.digits(2);
  if (!second) return std::nullopt;

  microseconds fraction{0};
  if (in.take('.')) {
    int count = 0;
    for (; in.peek() >= '0' && in.peek() <= '9'; ++count) {
      const int digit = *in.digits(1);
      // Each digit is weighted by its place: ".5" adds 5 * 100000 = 500000 microseconds. From the
      // seventh on, digits are consumed but dropped, so the value is cut and not rounded.
      if (count < 6) {
        static constexpr int kScale[] = {100'000, 10'000, 1'000, 100, 10, 1};
        fraction += microseconds(digit * kScale[count]);
      }
    }
    if (count == 0) return std::nullopt;
  }

  minutes offset{0};
  if (!in.take('Z', 'z')) {
    // Read before take() moves past it, as take() does not tell which of the two signs it found.
    const char sign = in.peek();
    if (!in.take('+', '-')) return std::nullopt;
    const auto offset_hours = in.digits(2);
    if (!offset_hours || !in.take(':')) return std::nullopt;
    const auto offset_minutes = in.digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    offset = hours(*offset_hours) + minutes(*offset_minutes);
    if (sign == '-') offset = -offset;
  }
  if (!in.done()) return std::nullopt;

  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days the month does not have, such as 30 February. Second 60 is let through for
  // leap seconds and carries over: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction;
  // The offset is how far local time is ahead of UTC, so it is subtracted: 12:30:00+01:00 is
  // 11:30:00 UTC.
  return Instant(local - offset);
}

}  // namespace zel
