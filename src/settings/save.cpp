#include "settings/save.hpp"

#include "db/transaction.hpp"
#include "settings/merge.hpp"
#include "settings/store.hpp"

namespace zel::settings {

nlohmann::json without_reserved(nlohmann::json document) {
  if (document.is_object()) document.erase(kReservedSection);
  return document;
}

nlohmann::json save_settings(db::Pool& pool, const Clock& clock, nlohmann::json changes) {
  auto transaction = db::Transaction::write(pool);
  auto document = load_settings(transaction.db());
  merge_json(document, without_reserved(std::move(changes)));
  store_settings(transaction.db(), clock, document);
  transaction.commit();
  return without_reserved(std::move(document));
}

}  // namespace zel::settings
