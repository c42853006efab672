/*
 * Records the SQL a request runs and replays it with new ids, times and numbers, so its database
 * cost can be timed without the code around it. record_statements traces the pool's connections
 * and recovers the bound values from each statement's expanded text. SqlReplay records the request
 * twice and compares the values: what stayed equal is replayed as it is, what changed in a known
 * way becomes pieces made anew. once then runs the kept statements in one write, with a shift that
 * moves the numbers on at each replay.
 */
#include "replayed_sql.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/ids.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/every_connection.hpp"

namespace zel::bench {

// One piece of a value made anew at each replay.
struct Piece {
  enum class Kind { Kept, Id, Time, Number } kind = Kind::Kept;
  std::string text;  // Kept: the text itself; Id: the recorded id
  // Number: the value seen in the second recording, to which a replay adds its shift.
  std::int64_t number = 0;
  std::size_t width = 0;  // Number: its digits at least, zero-padded
};

// A value: the recorded one when there are no pieces, else its pieces joined, or its one Number
// piece as an integer.
struct Slot {
  // The value from the second recording, also used when a change between the two was not
  // understood.
  BoundValue recorded;
  std::vector<Piece> pieces;
  // Set for an integer that rose by one; bind then binds a number and not its text.
  bool integer = false;
};

struct ReplayedStatement {
  std::string sql;
  // The vector itself counts from 0, so slot 0 holds parameter 1.
  std::vector<Slot> slots;  // by parameter index, from 1
  bool on_writer = false;
};

namespace {

// A statement's texts as the trace saw them; parsed once the recording is over.
struct Traced {
  std::string sql;
  std::string expanded;
  int parameters = 0;
  bool on_writer = false;
};

// Collects statements from the trace hooks of several connections. Hooks run on whichever thread
// executes the statement, so the list is behind a mutex and the switch is atomic.
class Recorder {
 public:
  explicit Recorder(sqlite3* writer) : writer_(writer) {}

  static int on_statement(unsigned, void* self, void* statement, void* text) {
    auto& recorder = *static_cast<Recorder*>(self);
    // A trigger's statements run again with the statement that fires it.
    if (!recorder.open_ || std::string_view(static_cast<const char*>(text)).starts_with("--")) return 0;
    auto* s = static_cast<sqlite3_stmt*>(statement);
    // SQLite allocates this text and it must be released with sqlite3_free. It is null when memory
    // or the length limit runs out; the empty text stored then makes bound_values throw for
    // ordinary SQL, so no wrong values are replayed.
    char* expanded = sqlite3_expanded_sql(s);
    {
      const std::lock_guard lock(recorder.mutex_);
      // Both texts are copied because the statement may be finalized or bound again before they
      // are parsed.
      recorder.traced_.push_back({.sql = sqlite3_sql(s),
                                  .expanded = expanded ? expanded : "",
                                  .parameters = sqlite3_bind_parameter_count(s),
                                  .on_writer = sqlite3_db_handle(s) == recorder.writer_});
    }
    sqlite3_free(expanded);
    return 0;
  }

  // Only what runs in between counts, not the hooks' own setting.
  void open() { open_ = true; }
  // Clears the switch first, so later statements are ignored, then takes the lock to wait for a
  // callback that is just adding one. The hooks stay installed; the caller removes them.
  std::vector<Traced> close() {
    open_ = false;
    const std::lock_guard lock(mutex_);
    return std::move(traced_);
  }

 private:
  sqlite3* writer_;
  std::atomic<bool> open_ = false;
  std::mutex mutex_;
  std::vector<Traced> traced_;
};

// The end of a quoted run that starts at `at` and closes with `close`, a doubled one escaping it.
std::size_t quoted_end(const std::string& text, std::size_t at, char close) {
  // Returns the position after the closing character. For 'it''s' starting at 0 the pair at 3 and
  // 4 is skipped and the result is 7. A closing bracket has no doubled form, so the first one ends
  // the run.
  for (auto i = at + 1; i < text.size(); ++i) {
    if (text[i] != close) continue;
    if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  throw std::runtime_error("unclosed quote in " + text);
}

// The value the engine wrote at `at` of an expanded text, and where it ends.
std::pair<BoundValue, std::size_t> literal_at(const std::string& expanded, std::size_t at) {
  if (expanded.compare(at, 4, "NULL") == 0) return {std::monostate{}, at + 4};
  if (expanded[at] == '\'') {
    const auto end = quoted_end(expanded, at, '\'');
    std::string text;
    // Copies the text between the quotes and takes one of each doubled quote, so 'it''s' becomes
    // it's.
    for (auto i = at + 1; i + 1 < end; ++i) {
      text += expanded[i];
      if (expanded[i] == '\'') ++i;
    }
    return {std::move(text), end};
  }
  // A point or an exponent makes the value a double: 12 is read as an integer and 12.0 as a real,
  // which keeps the type the request bound.
  auto end = at;
  bool real = false;
  while (end < expanded.size() && std::string_view("+-0123456789.eE").find(expanded[end]) != std::string_view::npos) {
    real = real || std::string_view(".eE").find(expanded[end]) != std::string_view::npos;
    ++end;
  }
  // Blobs end up here, since their literal starts with an x.
  if (end == at) throw std::runtime_error("a bound value the replay cannot read in " + expanded);
  const auto digits = expanded.substr(at, end - at);
  if (real) return {std::strtod(digits.c_str(), nullptr), end};
  return {std::stoll(digits), end};
}

// The bound values, by parameter index, of a statement's text beside its expanded form: the
// engine copies every character but the parameters themselves.
std::vector<BoundValue> bound_values(const Traced& traced) {
  const auto& sql = traced.sql;
  const auto& expanded = traced.expanded;
  // Sized by the highest parameter index. An index the SQL skips keeps its empty value and is
  // replayed as null.
  std::vector<BoundValue> values(static_cast<std::size_t>(traced.parameters));
  int next = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  // Moves both positions over text that is the same on each side. j has to move first, because the
  // distance is measured from the old i.
  const auto copy = [&](std::size_t end) {
    j += end - i;
    i = end;
  };
  // Walks both texts together, i in the SQL and j in the expanded form. For a = ? AND b = ? beside
  // a = 7 AND b = 'x', the first question mark meets the 7 and the second the quoted x. Quoted
  // runs and comments are copied whole, since a question mark inside them is no parameter.
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      copy(quoted_end(sql, i, c));
    } else if (c == '[') {
      copy(quoted_end(sql, i, ']'));
    } else if (sql.compare(i, 2, "--") == 0) {
      // A comment on the last line has no newline; the minimum then turns the failed search into
      // the end of the text.
      copy(std::min(sql.find('\n', i), sql.size()));
    } else if (sql.compare(i, 2, "/*") == 0) {
      copy(sql.find("*/", i) + 2);
    } else if (c == '?') {
      auto end = i + 1;
      while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
      // Follows SQLite's numbering: a bare question mark takes one more than the highest index so
      // far, so ?3 followed by ? gives 3 and 4. A repeated ?1 fills the same place again.
      const int index = end > i + 1 ? std::stoi(sql.substr(i + 1, end - i - 1)) : next + 1;
      next = std::max(next, index);
      auto [value, after] = literal_at(expanded, j);
      values.at(static_cast<std::size_t>(index - 1)) = std::move(value);
      i = end;
      j = after;
    } else if ((c == ':' || c == '@' || c == '$') && i + 1 < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
      throw std::runtime_error("named parameters are not replayed: " + sql);
    } else {
      // Catches the two positions drifting apart before a value is read from the wrong place.
      if (j >= expanded.size() || expanded[j] != c) throw std::runtime_error("an expanded text unlike its SQL: " + sql);
      copy(i + 1);
    }
  }
  return values;
}

enum class TokenKind { Text, Id, Time, Digits };
struct Token {
  TokenKind kind;
  std::string text;
};

// A text cut into ids, times, runs of digits and what lies between them.
std::vector<Token> tokens(const std::string& text) {
  // The order of the alternatives matters: ids and times are tried before plain digits, which
  // would otherwise cut them up. Static, so the expression is compiled once.
  static const std::regex kParts(R"(([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})|)"
                                 R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?\+00:00)|(\d+))");
  std::vector<Token> out;
  std::size_t at = 0;
  // CMD-0041 becomes the text CMD- and the digits 0041. Joining the tokens gives back the whole
  // input, since the gaps between matches are kept as text.
  for (std::sregex_iterator m(text.begin(), text.end(), kParts), end; m != end; ++m) {
    const auto position = static_cast<std::size_t>(m->position());
    if (position > at) out.push_back({TokenKind::Text, text.substr(at, position - at)});
    const auto kind = (*m)[1].matched ? TokenKind::Id : (*m)[2].matched ? TokenKind::Time : TokenKind::Digits;
    out.push_back({kind, m->str()});
    at = position + static_cast<std::size_t>(m->length());
  }
  if (at < text.size()) out.push_back({TokenKind::Text, text.substr(at)});
  return out;
}

std::optional<std::int64_t> number_of(const std::string& digits) {
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole run must fit a 64-bit integer; a longer one gives no number, and the change then
  // counts as unknown.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// How a text that changed from `first` to `second` is made anew; none when the replay does not
// know the change, and then the second is replayed as it is.
std::optional<std::vector<Piece>> pieces_of(const std::string& first, const std::string& second) {
  // Compares token by token. CMD-0041 followed by CMD-0042 gives a kept CMD- and a Number 42 of
  // width 4. A different count or kind of tokens means the change is not understood.
  const auto a = tokens(first);
  const auto b = tokens(second);
  if (a.size() != b.size()) return std::nullopt;
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i].kind != b[i].kind) return std::nullopt;
    if (a[i].text == b[i].text) {
      pieces.push_back({.kind = Piece::Kind::Kept, .text = b[i].text});
      continue;
    }
    switch (b[i].kind) {
      case TokenKind::Id:
        pieces.push_back({.kind = Piece::Kind::Id, .text = b[i].text});
        break;
      case TokenKind::Time:
        pieces.push_back({.kind = Piece::Kind::Time, .text = {}});
        break;
      case TokenKind::Digits: {
        const auto from = number_of(a[i].text);
        const auto to = number_of(b[i].text);
        // Only a step of exactly one is taken for a sequence number; other changes, such as a
        // random code, are not guessed at.
        if (!from || !to || *to != *from + 1) return std::nullopt;
        pieces.push_back({.kind = Piece::Kind::Number, .text = {}, .number = *to, .width = b[i].text.size()});
        break;
      }
      case TokenKind::Text:
        return std::nullopt;
    }
  }
  return pieces;
}

// Decides from the two recordings how one parameter is replayed. Equal values need no pieces; an
// integer that rose by one, from 41 to 42 for instance, becomes a Number; texts go through
// pieces_of. Whatever else changed, reals and nulls included, keeps the second value.
Slot slot_of(const BoundValue& first, const BoundValue& second) {
  Slot slot{.recorded = second, .pieces = {}};
  if (first == second) return slot;
  if (const auto* to = std::get_if<std::int64_t>(&second)) {
    const auto* from = std::get_if<std::int64_t>(&first);
    if (from && *to == *from + 1) {
      slot.pieces.push_back({.kind = Piece::Kind::Number, .text = {}, .number = *to});
      slot.integer = true;
    }
  } else if (const auto* text = std::get_if<std::string>(&second)) {
    if (const auto* before = std::get_if<std::string>(&first)) {
      if (auto pieces = pieces_of(*before, *text)) slot.pieces = std::move(*pieces);
    }
  }
  return slot;
}

// A replay runs the request's statements in a write of its own, which begins and commits them:
// the request's own BEGIN, COMMIT and ROLLBACK, and those of its reads, would fail inside it.
bool ends_or_begins_transaction(std::string_view sql) {
  return sql.starts_with("BEGIN") || sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK") || sql.starts_with("END");
}

// True if the statement holds a value that depends on the shift, which needs a last number to be
// computed from.
bool numbers(const ReplayedStatement& statement) {
  return std::any_of(statement.slots.begin(), statement.slots.end(), [](const Slot& slot) {
    return std::any_of(slot.pieces.begin(), slot.pieces.end(),
                       [](const Piece& piece) { return piece.kind == Piece::Kind::Number; });
  });
}

// What one replay makes anew: each recorded id's new one, the time and the numbers' shift.
struct Fresh {
  // Shared by all statements of one replay, so an id that is inserted in one and referred to in
  // another gets the same new value and the references still hold.
  std::unordered_map<std::string, std::string> ids;
  std::string now;
  std::int64_t shift = 0;

  std::string number(const Piece& piece) const {
    // With number 42, width 4 and shift 3 the text is 0045. A number that outgrows its width is
    // not cut: 9999 with shift 1 gives 10000.
    auto text = std::to_string(piece.number + shift);
    if (text.size() < piece.width) text.insert(0, piece.width - text.size(), '0');
    return text;
  }
};

void bind(SQLite::Statement& statement, int index, const Slot& slot, Fresh& fresh) {
  // No pieces means the recorded value is bound with its own type; the empty alternative uses the
  // overload without a value, which binds null.
  if (slot.pieces.empty()) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            statement.bind(index);
          } else {
            statement.bind(index, value);
          }
        },
        slot.recorded);
    return;
  }
  if (slot.integer) return statement.bind(index, slot.pieces.front().number + fresh.shift);
  std::string text;
  for (const auto& piece : slot.pieces) {
    switch (piece.kind) {
      case Piece::Kind::Kept:
        text += piece.text;
        break;
      case Piece::Kind::Id: {
        // The first use of a recorded id adds an empty entry that is filled at once; later uses
        // find it and repeat the same new id.
        auto [at, added] = fresh.ids.try_emplace(piece.text);
        if (added) at->second = new_id();
        text += at->second;
        break;
      }
      case Piece::Kind::Time:
        text += fresh.now;
        break;
      case Piece::Kind::Number:
        text += fresh.number(piece);
        break;
    }
  }
  statement.bind(index, text);
}

}  // namespace

std::vector<RanStatement> record_statements(db::Pool& pool, const std::function<void()>& run) {
  // The write connection's handle is fetched before tracing starts, so that on_statement can tell
  // its statements from those of the other connections.
  Recorder recorder(db::write(pool, [](db::Database& db) { return db.getHandle(); }));
  const auto trace = [&](bool on) {
    test::for_each_connection(pool, [&](sqlite3* handle) {
      sqlite3_trace_v2(handle, on ? SQLITE_TRACE_STMT : 0, on ? &Recorder::on_statement : nullptr,
                       on ? &recorder : nullptr);
    });
  };
  // The hooks go in before the recorder opens and come out after it closes, so statements run
  // while setting them are not recorded.
  trace(true);
  recorder.open();
  // The hooks hold a pointer to the local recorder. They must be removed on failure too, or the
  // connections would call into a dead object.
  try {
    run();
  } catch (...) {
    recorder.close();
    trace(false);
    throw;
  }
  const auto traced_statements = recorder.close();
  trace(false);
  std::vector<RanStatement> ran;
  for (const auto& traced : traced_statements)
    ran.push_back({.sql = traced.sql, .values = bound_values(traced), .on_writer = traced.on_writer});
  return ran;
}

SqlReplay::SqlReplay(db::Pool& pool, const std::function<void()>& request,
                     std::function<std::int64_t(db::Database&)> last_number, Kept kept)
    : last_number_(std::move(last_number)) {
  // An unrecorded first run, so that statements only a first request causes do not make the two
  // recordings differ.
  request();
  const auto first = record_statements(pool, request);
  const auto second = record_statements(pool, request);
  const auto same = [](const RanStatement& a, const RanStatement& b) {
    return a.sql == b.sql && a.on_writer == b.on_writer && a.values.size() == b.values.size();
  };
  // slot_of pairs values by position, which makes sense only if both runs gave the same statements
  // in the same order on the same kind of connection. Other traffic on the pool while recording
  // would break this.
  if (first.size() != second.size() || !std::equal(first.begin(), first.end(), second.begin(), same))
    throw std::runtime_error("the request ran other statements the second time");
  for (std::size_t i = 0; i < second.size(); ++i) {
    // Kept::Write leaves out what ran on the other connections.
    if ((kept == Kept::Write && !second[i].on_writer) || ends_or_begins_transaction(second[i].sql)) continue;
    ReplayedStatement statement{.sql = second[i].sql, .slots = {}, .on_writer = second[i].on_writer};
    for (std::size_t v = 0; v < second[i].values.size(); ++v)
      statement.slots.push_back(slot_of(first[i].values[v], second[i].values[v]));
    // Without a last number the shift would start at 0 and the first replay would repeat numbers
    // already stored.
    if (numbers(statement) && !last_number_)
      throw std::runtime_error("the request numbers its rows, and the replay was given no last number: " +
                               statement.sql);
    statements_.push_back(std::move(statement));
  }
  // Read after the second recording, so it belongs to the numbers held in the pieces and is the
  // base that later shifts are measured from.
  if (last_number_) recorded_last_ = db::write(pool, last_number_);
  start_turn(pool);
}

SqlReplay::~SqlReplay() = default;

std::size_t SqlReplay::statements() const { return statements_.size(); }

// Is 0 for a replay built with Kept::Write, since the constructor dropped those statements.
std::size_t SqlReplay::off_writer() const {
  return static_cast<std::size_t>(
      std::count_if(statements_.begin(), statements_.end(), [](const ReplayedStatement& s) { return !s.on_writer; }));
}

void SqlReplay::start_turn(db::Pool& pool) {
  // Places the next replay after the rows added since the recording. If the recorded last number
  // was 42 and it is now 52, the shift is 11 and a recorded 42 is written as 53. Call it again
  // whenever something else has numbered rows in between.
  shift_ = last_number_ ? db::write(pool, last_number_) - recorded_last_ + 1 : 0;
}

void SqlReplay::once(db::Pool& pool, const Clock& clock) {
  // The time is taken once, so all Time pieces of a replay agree. The shift advances with each
  // call, so consecutive replays continue the numbering without asking the database.
  Fresh fresh{.ids = {}, .now = now_rfc3339(clock), .shift = shift_++};
  db::write(pool, [&](db::Database& db) {
    for (const auto& replayed : statements_) {
      auto lease = db.statements().take(replayed.sql.c_str());
      auto& statement = *lease;
      for (std::size_t i = 0; i < replayed.slots.size(); ++i)
        bind(statement, static_cast<int>(i + 1), replayed.slots[i], fresh);
      // Steps through all rows and drops them, so a query costs its full read and a writing
      // statement runs to its end.
      while (statement.executeStep()) {
      }
    }
  });
}

}  // namespace zel::bench
