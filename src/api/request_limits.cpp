/*
 * Refuses request values outside their bounds by throwing an ApiError: 400 for texts, sizes and
 * numbers, 429 for a rate. Updated texts are the special case, since the stored row may excuse a
 * length that a new text could not have.
 */
#include "api/request_limits.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"

namespace zel::api {

void check_length(std::string_view name, std::string_view text, std::size_t max) { check_new_text(name, text, max); }

void check_updated_text(std::string_view label, std::string_view column, const std::string& text, std::size_t max,
                        const StoredRow& stored) {
  // The stored-name cap holds even for an unchanged text. Between `max` and that cap the row
  // decides: with a `max` of 100, a text of 120 code points passes only if the column already
  // holds it.
  check_length(label, text, kMaxStoredNameText);
  if (code_point_count(text) <= max) return;
  // Names from the record's declaration, never from the request.
  const auto sql = fmt::format("SELECT \"{}\" AS kept FROM \"{}\" WHERE \"{}\" = ?", column, stored.table, stored.key);
  auto connection = stored.pool.acquire();
  const auto kept = db::query_optional(connection.db(), sql.c_str(), db::column<std::optional<std::string>>("kept"),
                                       std::string(stored.id));
  // A missing row or a null column excuses nothing.
  if (!kept || *kept != text) check_length(label, text, max);
}

void check_size(std::string_view name, const nlohmann::json& value, std::size_t max) {
  if (json_text(value).size() > max) {
    throw ApiError::bad_request(fmt::format("{} est trop volumineux ({} octets au plus)", name, max));
  }
}

namespace {

template <class T>
[[noreturn]] void throw_out_of_range(std::string_view name, T min, T max) {
  throw ApiError::bad_request(fmt::format("valeur hors limites : {} (entre {} et {})", name, min, max));
}

}  // namespace

void check_range(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max) {
  if (value < min || value > max) throw_out_of_range(name, min, max);
}

void check_range(std::string_view name, double value, double min, double max) {
  // Written as a negated "inside" test because comparisons with NaN are false: `value < min ||
  // value > max` would let it through.
  if (!(value >= min && value <= max)) throw_out_of_range(name, min, max);
}

void check_rate(RateLimit& limit, std::string_view key, Instant now) {
  if (!limit.admit(key, now)) throw ApiError(429, kTooManyTries);
}

}  // namespace zel::api
