/*
 * Plays calls against a test server and writes a transcript of them: requests, replies, stream
 * frames, printed tickets and finally the database rows. send() moves the clock, makes the call,
 * records the reply and then the frames that the call caused. The recorder's own subscription to
 * the event hub tells how many frames to read from each stream, so it must be drained before a
 * stream is opened or the rows are recorded. Values such as the data folder, the printer's address
 * and secrets are handed to the transcript to be named.
 */
#include "support/day_recorder.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <variant>

#include <fmt/format.h>

#include "auth/role.hpp"
#include "events/filters.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Invalid UTF-8 is replaced; by default dump would throw on it.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The printable bytes as they are, the others as \xNN, so that a ticket stays one line.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    // The backslash is escaped too, as \x5c, so that a printed \x0a can only mean a newline byte.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// Goes by the type of the stored value, not the declared one, so a column may differ from row to
// row. Text and blobs both come out as strings.
json column_value(const SQLite::Column& column) {
  switch (column.getType()) {
    case SQLITE_INTEGER:
      return column.getInt64();
    case SQLITE_FLOAT:
      return column.getDouble();
    case SQLITE_NULL:
      return nullptr;
    default:
      return column.getString();
  }
}

}  // namespace

DayRecorder::DayRecorder(TestServer& server, FixedClock& clock, PrinterStub& printer)
    : server_(server),
      clock_(clock),
      printer_(printer),
      client_(server.client()),
      receiver_(server.state().events->subscribe()) {
  transcript_.name_value(server.data_dir().string(), "data folder");
  transcript_.name_value("127.0.0.1:" + std::to_string(printer.port()), "printer");
  // In JSON the port stands alone as a number, which the address named above does not cover.
  const auto port = std::to_string(printer.port());
  transcript_.mask("\"port\":" + port, "\"port\":\"<printer port>\"");
}

DayRecorder::~DayRecorder() = default;

// The params fill the pattern's placeholders from left to right. One too few fails the test and
// puts "x" in its place. The result is null when the reply is empty or not JSON.
json DayRecorder::send(const Caller& who, const std::string& method, const std::string& pattern,
                       const std::vector<std::string>& params, const std::optional<json>& body, unsigned expected) {
  // Kept by pattern, so calls that differ only in their params make the same entry.
  called_.insert({method, pattern});
  std::size_t next_param = 0;
  const auto target = target_of(pattern, [&](const std::string& name) {
    if (next_param == params.size()) {
      ADD_FAILURE() << pattern << ": no value for :" << name;
      return std::string("x");
    }
    return params[next_param++];
  });
  transcript_.add(">", fmt::format("{} {} {} {}", who.name, method, target, body ? json_text(*body) : ""));

  // Each call gets its own second, so times taken from this clock differ between calls.
  clock_.advance(std::chrono::seconds(1));
  const auto reply = body ? client_.send_json(method, target, json_text(*body), who.headers)
                          : client_.request(method, target, "", who.headers);
  EXPECT_EQ(reply.status, expected) << method << " " << target << ": " << reply.body;
  json parsed;
  if (!reply.body.empty()) parsed = json::parse(reply.body, nullptr, false);
  // Only what the server made is secret; a refusal's "code" names the refusal.
  if (!parsed.is_discarded() && reply.status < 400) transcript_.name_secrets(parsed);
  transcript_.add("<", fmt::format("{} {}", reply.status, reply.body));
  record_events();
  return parsed.is_discarded() ? json() : parsed;
}

void DayRecorder::note(const std::string& text) { transcript_.add("#", text); }

void DayRecorder::watch_staff(const std::string& token) {
  // Earlier events are drained first, or the new stream would be expected to bring frames
  // published before it opened.
  record_events();
  staff_.emplace(server_.port(), "/ws?token=" + token);
}

void DayRecorder::watch_guest(const std::string& guest_token, const std::string& table_id) {
  record_events();
  guest_.emplace(server_.port(), "/ws?guest=" + guest_token);
  guest_table_ = table_id;
}

void DayRecorder::expect_guest_stream_closed() {
  ASSERT_TRUE(guest_);
  const auto message = guest_->next();
  EXPECT_EQ(message.kind, WsClient::Message::Kind::Closed) << message.text;
  transcript_.add("guest", message.kind == WsClient::Message::Kind::Closed ? "(stream closed)" : message.text);
  // Without a stream, record_events stops counting guest frames.
  guest_.reset();
}

// The events the hub published since the last call tell how many frames each stream must
// bring: reading exactly that many waits on nothing but the server.
void DayRecorder::record_events() {
  std::size_t staff_frames = 0;
  std::size_t guest_frames = 0;
  for (;;) {
    auto next = receiver_->try_next();
    if (std::holds_alternative<events::Receiver::Empty>(next)) break;
    // A lag fails the test, since the publications it skipped cannot be counted; the loop goes on
    // with the next one.
    if (std::holds_alternative<events::Receiver::Lagged>(next)) ADD_FAILURE() << "the day's own receiver lagged";
    const auto* publication = std::get_if<std::shared_ptr<const events::Publication>>(&next);
    if (publication == nullptr) continue;
    const auto& event = (*publication)->event;
    // Counted as an admin sees it, so watch_staff needs an admin's token; another role could be
    // sent fewer frames than are read here.
    if (staff_ && (*publication)->staff_frame && events::event_visible_to_role(event.event, auth::Role::Admin)) {
      ++staff_frames;
    }
    if (guest_ && (*publication)->guest_frame && events::event_visible_to_guest(event, guest_table_)) ++guest_frames;
  }
  const auto take = [this](std::optional<WsClient>& stream, std::size_t frames, std::string_view kind) {
    for (std::size_t i = 0; i < frames; ++i) {
      const auto message = stream->next();
      EXPECT_EQ(message.kind, WsClient::Message::Kind::Text) << kind << " stream, frame " << i;
      if (message.kind != WsClient::Message::Kind::Text) return;
      transcript_.add(kind, message.text);
    }
  };
  // Staff frames go in before guest frames, whatever order they arrived in, which keeps the
  // transcript the same from run to run.
  take(staff_, staff_frames, "staff");
  take(guest_, guest_frames, "guest");
}

// total counts from the start of the day, not from the last call: with 3 tickets recorded, a total
// of 5 adds the fourth and fifth.
void DayRecorder::record_tickets(std::size_t total) {
  const auto documents = printer_.documents(total);
  EXPECT_EQ(documents.size(), total);
  for (; tickets_ < documents.size(); ++tickets_) transcript_.add("ticket", escaped(documents[tickets_]));
}

void DayRecorder::record_rows() {
  record_events();
  auto connection = server_.state().pool->acquire();
  auto& db = connection.db();
  std::vector<std::string> tables;
  SQLite::Statement names(
      db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
  for (const auto& table : tables) {
    // Needs tables that have a rowid. The fixed order makes name_secrets meet the values in a
    // repeatable sequence before the lines go to add_sorted.
    SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    std::vector<std::string> texts;
    while (rows.executeStep()) {
      json row = json::object();
      // The json object sorts its keys, so the order of the columns does not show in the text.
      for (int i = 0; i < rows.getColumnCount(); ++i) row[rows.getColumnName(i)] = column_value(rows.getColumn(i));
      transcript_.name_secrets(row);
      texts.push_back(json_text(row));
    }
    transcript_.add_sorted("row " + table, texts);
  }
}

}  // namespace zel::test
