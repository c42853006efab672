#pragma once
// A promotional medium as stored: one row of promo_media, decoded by column name, and its JSON
// form, every member present (a NULL column is null); the active flag stays an integer 0/1.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api {

inline constexpr std::array<std::string_view, 2> kMediaKinds = {"video", "image"};
inline constexpr std::array<std::string_view, 3> kMediaPlacements = {"client", "kiosk", "both"};

struct PromoMedia {
  std::string id;
  std::string title;
  std::string kind;
  std::string file_path;
  std::optional<std::string> category;
  std::int64_t active = 1;
  std::optional<std::int64_t> start_hour;
  std::optional<std::int64_t> end_hour;
  std::string context;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string placement;

  // A missing column or a value of another storage class is a db::DbError.
  static constexpr auto fields =
      db::fields(db::field("id", &PromoMedia::id), db::field("title", &PromoMedia::title),
                 db::field("kind", &PromoMedia::kind), db::field("file_path", &PromoMedia::file_path),
                 db::field("category", &PromoMedia::category), db::field("active", &PromoMedia::active),
                 db::field("start_hour", &PromoMedia::start_hour), db::field("end_hour", &PromoMedia::end_hour),
                 db::field("context", &PromoMedia::context), db::field("sort_order", &PromoMedia::sort_order),
                 db::field("created_at", &PromoMedia::created_at), db::field("placement", &PromoMedia::placement));
};

// The medium as its creation and its update answer it.
inline constexpr const char* kMediaById = "SELECT * FROM promo_media WHERE id = ?";

}  // namespace zel::api
