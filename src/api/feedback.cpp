/*
 * Takes guests' ratings of orders and gives the staff a period's entries with their averages. A
 * submission is checked and counted against its address's limit inline, then passed to the write
 * executor, where the duplicate test, the insert and the read-back run in one write. A
 * submission's reply and the lookup by order both come from FeedbackEntry, so they have the same
 * shape. The averages are computed in memory from the rows the list returns, not by a query of
 * their own.
 */
#include "api/feedback.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/days_query.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/day_window.hpp"
#include "common/ids.hpp"
#include "db/record.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// Quality and speed are stored as sent, within this magnitude.
constexpr std::int64_t kMaxSideRating = 1000;

constexpr const char* kFeedbackByOrder = "SELECT * FROM feedback_entries WHERE order_id = ? LIMIT 1";
constexpr const char* kFeedbackById = "SELECT * FROM feedback_entries WHERE id = ?";
constexpr const char* kInsertFeedback =
    "INSERT INTO feedback_entries (id, order_id, table_id, rating, quality_rating, speed_rating, comment, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// At most the 200 newest rows come back, so in a busy period the averages describe those 200 and
// not the whole window. The bound is RFC 3339 text like created_at, and the comparison relies on
// both having the same form.
constexpr const char* kSince =
    "SELECT * FROM feedback_entries WHERE created_at >= ? ORDER BY created_at DESC LIMIT 200";

// A guest's feedback as the request gives it, which the stored row holds too.
struct NewFeedback {
  std::optional<std::string> order_id;
  std::optional<std::string> table_id;
  // Not optional, unlike the two side ratings: submit refuses anything outside 1 to 5, so the
  // initial 0 is not stored.
  std::int64_t rating = 0;
  std::optional<std::int64_t> quality_rating;
  std::optional<std::int64_t> speed_rating;
  std::optional<std::string> comment;
};

struct FeedbackEntry : NewFeedback {
  std::string id;
  std::string created_at;

  // The inherited members are listed again here, beside the two that exist just for a stored row:
  // its id and its creation time.
  static constexpr auto fields =
      db::fields(db::field("id", &FeedbackEntry::id), db::field("order_id", &FeedbackEntry::order_id),
                 db::field("table_id", &FeedbackEntry::table_id), db::field("rating", &FeedbackEntry::rating),
                 db::field("quality_rating", &FeedbackEntry::quality_rating),
                 db::field("speed_rating", &FeedbackEntry::speed_rating), db::field("comment", &FeedbackEntry::comment),
                 db::field("created_at", &FeedbackEntry::created_at));
};

struct CreateFeedbackDto : NewFeedback {
  // Only the text lengths are bounded here; the numeric ranges are tested in submit.
  static constexpr auto record =
      http::record("CreateFeedbackDto", http::member("order_id", &CreateFeedbackDto::order_id).at_most(kMaxIdText),
                   http::member("table_id", &CreateFeedbackDto::table_id).at_most(kMaxIdText),
                   http::member("rating", &CreateFeedbackDto::rating),
                   http::member("quality_rating", &CreateFeedbackDto::quality_rating),
                   http::member("speed_rating", &CreateFeedbackDto::speed_rating),
                   http::member("comment", &CreateFeedbackDto::comment).at_most(kMaxLongText));
};

// The mean of the values present; none without one.
class Mean {
 public:
  // An absent value changes neither the sum nor the count, so it does not pull the mean down as a
  // zero would.
  void add(std::optional<std::int64_t> value) {
    if (!value) return;
    sum_ += static_cast<double>(*value);
    ++count_;
  }
  // Adding 4, nothing and 5 gives 9 / 2 = 4.5. With no value added the result is JSON null, which
  // also avoids a division by zero.
  json value() const { return count_ == 0 ? json(nullptr) : json(sum_ / static_cast<double>(count_)); }

 private:
  double sum_ = 0;
  std::size_t count_ = 0;
};

json stats_of(const std::vector<FeedbackEntry>& entries) {
  Mean rating, quality, speed;
  for (const auto& entry : entries) {
    rating.add(entry.rating);
    quality.add(entry.quality_rating);
    speed.add(entry.speed_rating);
  }
  // With no entries the average rating is 0.0 while the other two are null. With entries but no
  // quality rating among them, only the quality average is null.
  return {{"count", entries.size()},
          {"average_rating", entries.empty() ? json(0.0) : rating.value()},
          {"average_quality", quality.value()},
          {"average_speed", speed.value()}};
}

http::Response store_feedback(const AppState& state, const CreateFeedbackDto& dto) {
  // The test and the insert share the writers' lock: two submissions at once store one.
  const auto entry = db::write(*state.pool, [&](db::Database& db) {
    // Feedback without an order id skips this test, so one table may send several. For a known
    // order the throw comes before the insert, and nothing is added.
    if (dto.order_id && db::query_optional(db, kFeedbackByOrder, db::from_row<FeedbackEntry>, *dto.order_id)) {
      throw ApiError::bad_request("un avis a deja ete envoye pour cette commande");
    }
    const auto id = new_id();
    db::exec(db, kInsertFeedback, id, dto.order_id, dto.table_id, dto.rating, dto.quality_rating, dto.speed_rating,
             dto.comment, now_rfc3339(*state.clock));
    // The row is read back inside the same write, so the reply shows what the table holds.
    return db::query_one(db, kFeedbackById, db::from_row<FeedbackEntry>, id);
  });
  return record_reply(entry);
}

// Anyone may rate, so each address's submissions are counted before any of them waits for the
// writers: a flood is refused here, on the I/O thread, and the staff's writes keep their queue.
http::Response submit(const AppState& state, http::Request& request, CreateFeedbackDto dto) {
  if (dto.rating < 1 || dto.rating > 5) throw ApiError::bad_request("la note doit etre entre 1 et 5");
  // Both ends are accepted: -1000 and 1000 pass, 1001 does not.
  check_range("quality_rating", dto.quality_rating, -kMaxSideRating, kMaxSideRating);
  check_range("speed_rating", dto.speed_rating, -kMaxSideRating, kMaxSideRating);
  // This comes after the value checks, so a submission refused for its values does not use up the
  // address's allowance.
  check_rate(*state.feedback_submissions, request.remote_ip, state.clock->now());
  // The lambda owns the dto because it runs after submit's own parameter is gone.
  return defer_to(Exec::Write, state, request, [dto = std::move(dto)](const AppState& shared, http::Request&) {
    return store_feedback(shared, dto);
  });
}

http::Response of_order(const AppState& state, http::Request& request) {
  auto connection = state.pool->acquire();
  const auto entry = db::query_optional(connection.db(), kFeedbackByOrder, db::from_row<FeedbackEntry>,
                                        std::string(request.param("order_id")));
  // An order without feedback answers with JSON null, not with a 404.
  if (!entry) return json_reply(json(nullptr));
  return record_reply(*entry);
}

http::Response list_feedback(const AppState& state, http::Request&, DaysQuery query, const auth::Claims&) {
  const auto since = to_rfc3339(window_start(state.clock->now(), query.days));
  auto connection = state.pool->acquire();
  const auto entries = db::query_all(connection.db(), kSince, db::from_row<FeedbackEntry>, since);
  // The free document of the list, keys sorted.
  auto listed = json::array();
  for (const auto& entry : entries) listed.push_back(db::to_value<json>(entry));
  return json_reply(json{{"entries", std::move(listed)}, {"stats", stats_of(entries)}});
}

}  // namespace

void register_feedback_routes(Routes& routes) {
  // Inline is what lets submit refuse a request before it queues; only the deferred part runs with
  // the writers.
  routes.post("/api/client/feedback", with_body<CreateFeedbackDto>(submit), Exec::Inline);
  routes.get("/api/client/feedback/:order_id", of_order);
  routes.get("/api/feedback", with_query<DaysQuery>(require_staff, list_feedback), Exec::Blocking);
}

}  // namespace zel::api
