/*
 * Reads a date-time strictly from left to right through a cursor and gives none at the first
 * mismatch. Widths, separators and the offset's range are checked while reading, the date and
 * clock ranges once the whole text is consumed. The offset is then subtracted to reach UTC.
 */
#include "common/parse_time.hpp"

namespace zel {
namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` ASCII digits.
  std::optional<int> digits(std::size_t count) {
    // The position never passes the size, so this subtraction cannot wrap.
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // Moves only after all digits matched: a failed read leaves the position as it was.
    pos_ += count;
    return value;
  }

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

}  // namespace

std::optional<Microseconds> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Cursor in(text);
  const auto year = in.digits(4);
  if (!year || !in.take('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || !in.take('T', 't')) return std::nullopt;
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
      // Digits past the sixth are consumed but dropped, so the fraction is cut, not rounded: ".5"
      // gives 5 * 100,000 = 500,000 us, ".1234567" gives 123,456.
      if (count < 6) {
        static constexpr int kScale[] = {100'000, 10'000, 1'000, 100, 10, 1};
        fraction += microseconds(digit * kScale[count]);
      }
    }
    if (count == 0) return std::nullopt;
  }

  minutes offset{0};
  if (!in.take('Z', 'z')) {
    // Kept before take moves past it, to negate the offset below.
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
  // Second 60 is let through for leap seconds and carries over in the sum: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + fraction;
  // Local time is ahead of UTC under a positive offset: 12:30 at +01:00 gives 11:30 UTC.
  return Microseconds(local - offset);
}

}  // namespace zel
