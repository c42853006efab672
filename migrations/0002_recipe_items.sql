-- Recipes: how much of a stock item one unit of a dish uses, one line per dish and stock item.
CREATE TABLE IF NOT EXISTS recipe_items (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    quantity_per_unit REAL NOT NULL,
    UNIQUE (menu_item_id, stock_item_id)
);

CREATE INDEX IF NOT EXISTS idx_recipe_items_menu_item ON recipe_items(menu_item_id);
