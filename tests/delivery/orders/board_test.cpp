/*
 * Checks the three ways to read deliveries: the board of open orders, the list of a logged-in
 * driver, and one delivery in detail. Each test builds orders and tickets in chosen states, partly
 * by writing to the tables directly, then compares the returned order ids or fields. The board
 * goes by the state of the order, while a driver's list goes by the state of the ticket, so the
 * same delivery can be on one and not on the other.
 */
#include <gtest/gtest.h>

#include "delivery/orders/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Both helpers deal in order ids, not ticket ids, so what delivery_at() returns can be compared
// directly with what ids() reads.
class DeliveryBoard : public DeliveryDesk {
 protected:
  // The order ids of a list, in its order.
  std::vector<std::string> ids(const HttpResponse& reply) {
    EXPECT_EQ(reply.status, 200u) << reply.body;
    std::vector<std::string> out;
    for (const auto& row : reply.json()) out.push_back(row["id"]);
    return out;
  }
  // A delivery whose order was created `minutes` after the clock's time.
  std::string delivery_at(int minutes) {
    const auto id = delivery();
    // The number is placed right after "T1" and so becomes the second digit of the hour: 3 gives
    // 13:00:00. It must stay between 0 and 9 to make a valid time.
    sql("UPDATE orders SET created_at = ? WHERE id = ?", "2026-03-14T1" + std::to_string(minutes) + ":00:00+00:00", id);
    return id;
  }
};

TEST_F(DeliveryBoard, ShowsOpenOrdersOldestFirstWhateverTheirTicket) {
  const auto livreur = staff_member("livreur");
  const auto rado = driver(livreur.id);
  // Stored first but dated 13:00, so a board in insertion order would put it ahead of the order of
  // 11:00. Its failed ticket does not take it off the board.
  const auto failed_served = delivery_at(3);
  set_order_status(failed_served, "served");
  set_ticket(failed_served, "delivery_status = 'echec'");
  const auto oldest = delivery_at(1);
  const auto paid = delivery_at(2);
  set_order_status(paid, "paid");
  const auto cancelled = delivery_at(4);
  set_order_status(cancelled, "cancelled");
  const auto delivered = delivery_at(5);
  set_order_status(delivered, "bill_requested");
  set_ticket(delivered, "delivery_status = 'livree', driver_id = ?", rado);
  // This order has a ticket, yet its type keeps it off the board.
  const auto takeaway_typed = delivery_at(6);
  sql("UPDATE orders SET order_type = 'takeaway' WHERE id = ?", takeaway_typed);
  // The reverse case: the type is delivery but there is no ticket. Dated 10:00, it would come
  // first if it were listed.
  sql("INSERT INTO orders (id, order_number, source, status, order_type, created_at, updated_at) VALUES ('bare', "
      "'CMD-B', 'caisse', 'draft', 'delivery', '2026-03-14T10:00:00Z', 't0')");

  const auto serveur = staff_member("serveur");
  const auto board = client.get("/api/delivery/orders", serveur.headers);
  EXPECT_EQ(ids(board), (std::vector<std::string>{oldest, failed_served, delivered}));
  const auto rows = board.json();
  // An order without a driver must still be listed, with nulls in the driver fields.
  EXPECT_EQ(rows[0]["driver_id"], nullptr);
  EXPECT_EQ(rows[0]["driver_name"], nullptr);
  EXPECT_EQ(rows[2]["driver_name"], "Rado");
  EXPECT_EQ(rows[2]["delivery_order_id"], ticket(delivered, "id"));
  EXPECT_EQ(rows[0].size(), 22u);
  EXPECT_FALSE(rows[0].contains("settled"));
  EXPECT_EQ(client.get("/api/delivery/orders").status, 401u);
}

TEST_F(DeliveryBoard, ADriversListHoldsTheOpenTicketsOfEveryRecordLinkedToHisLogin) {
  const auto livreur = staff_member("livreur");
  const auto mine = driver(livreur.id);
  const auto also_mine = driver(livreur.id);
  const auto someone_else = driver(staff_member("livreur").id);
  // The order is paid, which would take it off the board, but its ticket is still out, so it stays
  // in the driver's list.
  const auto out_but_paid = delivery_at(4);
  set_ticket(out_but_paid, "driver_id = ?, delivery_status = 'sortie'", mine);
  set_order_status(out_but_paid, "paid");
  const auto assigned_second = delivery_at(2);
  set_ticket(assigned_second, "driver_id = ?, delivery_status = 'assignee'", also_mine);
  for (const auto* closed : {"livree", "echec", "annulee"}) {
    set_ticket(delivery_at(1), "driver_id = ?, delivery_status = ?", mine, closed);
  }
  set_ticket(delivery_at(3), "driver_id = ?, delivery_status = 'assignee'", someone_else);
  // A ticket with no driver, which must not appear in the list either.
  delivery_at(5);

  EXPECT_EQ(ids(client.get("/api/delivery/orders/mine", livreur.headers)),
            (std::vector<std::string>{assigned_second, out_but_paid}));
  // A login with no driver record gets an empty list, not a refusal.
  EXPECT_EQ(client.get("/api/delivery/orders/mine", gerant.headers).body, "[]");
  driver();  // a record without login links nobody
  EXPECT_EQ(client.get("/api/delivery/orders/mine", staff_member("livreur").headers).body, "[]");
}

TEST_F(DeliveryBoard, OneDeliveryIsItsOrderWithItsTicket) {
  const auto id = delivery();
  const auto reply = client.get("/api/delivery/orders/" + id, staff_member("caissier").headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto detail = reply.json();
  EXPECT_EQ(detail["id"], id);
  EXPECT_EQ(detail["items"][0]["name_snapshot"], "Romazava");
  EXPECT_EQ(detail["delivery"]["order_id"], id);
  std::vector<std::string> keys;
  // Parsed a second time as ordered_json, which keeps the keys as they stand in the body.
  const auto ordered = nlohmann::ordered_json::parse(reply.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  // ASSERT is needed because keys.end() - 3 below is valid only with at least three keys.
  ASSERT_EQ(keys.size(), 22u);
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"tax_amount", "items", "delivery"}));

  sql("INSERT INTO orders (id, order_number, source, status, created_at, updated_at) VALUES ('dine', 'CMD-D', "
      "'caisse', 'draft', 't0', 't0')");
  // The two messages tell an order that exists without a ticket from an order that does not exist.
  EXPECT_EQ(client.get("/api/delivery/orders/dine", gerant.headers).body, R"({"error":"livraison introuvable"})");
  EXPECT_EQ(client.get("/api/delivery/orders/nowhere", gerant.headers).body, R"({"error":"commande introuvable"})");
}

}  // namespace
}  // namespace zel::test
