-- QR codes that staff can switch off per table, a photo gallery per dish, and the promotional
-- media shown to guests.
ALTER TABLE restaurant_tables ADD COLUMN qr_active INTEGER NOT NULL DEFAULT 1;

CREATE TABLE IF NOT EXISTS menu_item_photos (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    photo_path TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_menu_item_photos_item ON menu_item_photos(menu_item_id);

CREATE TABLE IF NOT EXISTS promo_media (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('video', 'image')),
    file_path TEXT NOT NULL,
    category TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    start_hour INTEGER,
    end_hour INTEGER,
    context TEXT NOT NULL DEFAULT 'general' CHECK (context IN ('general', 'menu_du_jour', 'evenement')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_promo_media_active ON promo_media(active);
