-- The delivery and takeaway boards: their open orders in creation order, without the history.
CREATE INDEX IF NOT EXISTS idx_orders_open_deliveries ON orders(created_at)
  WHERE order_type = 'delivery' AND status NOT IN ('paid', 'cancelled');
CREATE INDEX IF NOT EXISTS idx_orders_open_takeaways ON orders(created_at)
  WHERE order_type = 'takeaway' AND status NOT IN ('paid', 'cancelled');
-- A table's and a driver's history read newest first from the index, instead of sorting all of it.
DROP INDEX IF EXISTS idx_orders_table;
CREATE INDEX IF NOT EXISTS idx_orders_table_created ON orders(table_id, created_at);
DROP INDEX IF EXISTS idx_delivery_orders_driver;
CREATE INDEX IF NOT EXISTS idx_delivery_orders_driver_created ON delivery_orders(driver_id, created_at);
-- Without statistics the planner takes the newest of two indexes that serve a query equally: the
-- partial ones below must stay newer than the ones above, or a table's open order or a driver's
-- tickets on the road would be sought through the whole history.
DROP INDEX IF EXISTS idx_orders_open_by_table;
CREATE INDEX IF NOT EXISTS idx_orders_open_by_table ON orders(table_id, created_at)
  WHERE status NOT IN ('paid', 'cancelled');
-- The tickets still on the road: their count, and a driver's own list found through the driver.
CREATE INDEX IF NOT EXISTS idx_delivery_orders_live ON delivery_orders(driver_id, delivery_status)
  WHERE delivery_status NOT IN ('livree', 'echec', 'annulee');
CREATE INDEX IF NOT EXISTS idx_delivery_drivers_user ON delivery_drivers(user_id);
-- The waitlist's parties still waiting, oldest first, without the seated and gone history.
CREATE INDEX IF NOT EXISTS idx_waitlist_entries_live ON waitlist_entries(created_at)
  WHERE status NOT IN ('seated', 'absent', 'cancelled', 'expired');
