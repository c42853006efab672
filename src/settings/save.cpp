#include "settings/save.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "db/write.hpp"
#include "settings/merge.hpp"

namespace zel::settings {

nlohmann::json without_reserved(nlohmann::json document) {
  if (document.is_object()) document.erase(kReservedSection);
  return document;
}

nlohmann::json save_settings(SettingsStore& store, nlohmann::json changes, const activity::ActivityEntry& audit,
                             const std::function<void(db::Write&)>& announce) {
  nlohmann::json saved;
  store.update([&](db::Write& write, nlohmann::json& document) {
    document = merged_over_defaults(std::move(document));
    // A document stored larger before this bound still takes saves that do not grow it, as the
    // settings screen's, which posts it back whole.
    const auto held = document.dump().size();
    merge_json(document, without_reserved(std::move(changes)));
    const auto size = document.dump().size();
    if (size > kMaxStoredSize && size > held) {
      throw ApiError::bad_request(
          fmt::format("les parametres depassent la taille maximale de {} octets", kMaxStoredSize));
    }
    activity::log_activity(write, store.clock(), audit);
    if (announce) announce(write);
    saved = without_reserved(document);
    return true;
  });
  return saved;
}

}  // namespace zel::settings
