#include "settings/save.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "db/transaction.hpp"
#include "settings/merge.hpp"

namespace zel::settings {

nlohmann::json without_reserved(nlohmann::json document) {
  if (document.is_object()) document.erase(kReservedSection);
  return document;
}

nlohmann::json save_settings(SettingsStore& store, nlohmann::json changes, const activity::ActivityEntry& audit,
                             const std::function<void(db::Transaction&)>& announce) {
  nlohmann::json saved;
  store.update([&](db::Transaction& tx, nlohmann::json& document) {
    document = merged_over_defaults(std::move(document));
    merge_json(document, without_reserved(std::move(changes)));
    if (document.dump().size() > kMaxStoredSize) {
      throw ApiError::bad_request(
          fmt::format("les parametres depassent la taille maximale de {} octets", kMaxStoredSize));
    }
    activity::log_activity(tx, store.clock(), audit);
    if (announce) announce(tx);
    saved = without_reserved(document);
    return true;
  });
  return saved;
}

}  // namespace zel::settings
