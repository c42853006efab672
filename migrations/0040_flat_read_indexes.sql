-- A table's current order (the board, the waiters' grid, the guest page) without reading every
-- past order of the table.
CREATE INDEX IF NOT EXISTS idx_orders_open_by_table ON orders(table_id, created_at)
  WHERE status NOT IN ('paid', 'cancelled');
-- The options of each dish of the menu tree, in menu order.
CREATE INDEX IF NOT EXISTS idx_menu_item_options_item ON menu_item_options(menu_item_id, sort_order);
