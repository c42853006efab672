#pragma once
// A kiosk session's order: the session and its hold converted, the guests' table session of
// four hours, the order sent to the kitchen and the kiosk recorded on it, all in the order's
// own creation transaction, so that a refused line leaves everything as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_bounds.hpp"
#include "events/env.hpp"
#include "http/record.hpp"
#include "kiosk/device.hpp"
#include "kiosk/session.hpp"
#include "orders/order.hpp"
#include "orders/requests.hpp"

namespace zel::kiosk {

struct KioskCartItem {
  std::string menu_item_id;
  std::int64_t quantity = 0;
  std::vector<orders::SelectedOptionDto> options;
  std::optional<std::string> notes;

  static constexpr auto record = http::record(
      "KioskCartItem", http::member("menu_item_id", &KioskCartItem::menu_item_id).at_most(kMaxIdText),
      http::member("quantity", &KioskCartItem::quantity), http::member("options", &KioskCartItem::options).or_default(),
      http::member("notes", &KioskCartItem::notes).at_most(kMaxOrderNoteText).or_default());
};

struct ConfirmedOrder {
  std::optional<std::string> guest_token;  // none for a takeaway order
  orders::OrderWithItems order;            // as sent
};

// Refusals, in this order: 400 "aucune table selectionnee", 410 "la selection de table a
// expire, veuillez recommencer" (a lapsed hold is then set 'expired'), 400 "le panier est
// vide", the cart's bounds, the order engine's line checks (OrderError), 409 "cette commande a
// deja ete validee", 410 for a hold ended meanwhile, 409 "cette table est deja occupee,
// veuillez en choisir une autre". Throws db::DbError too. The device's last-seen stamp commits
// with the order. The order's events are announced once it has committed.
ConfirmedOrder confirm_order(const events::Env& env, const KioskDevice& device, const KioskSession& session,
                             const std::vector<KioskCartItem>& items);

}  // namespace zel::kiosk
