-- Base schema: restaurant, settings, staff and permissions, floor and guest sessions, menu,
-- orders and payments, expenses, stock, cash desk and day closures, activity log, backups
-- and connected devices.
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS restaurants (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    logo_path TEXT,
    address TEXT,
    phone TEXT,
    nif_stat TEXT,
    currency TEXT NOT NULL DEFAULT 'Ar',
    language TEXT NOT NULL DEFAULT 'fr',
    opening_hours_json TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'gerant', 'chef_cuisine', 'chef_service', 'serveur')),
    username TEXT UNIQUE,
    password_hash TEXT,
    pin_hash TEXT,
    pin_salt TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    failed_pin_attempts INTEGER NOT NULL DEFAULT 0,
    locked_until TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS permissions_overrides (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    permission_key TEXT NOT NULL,
    allowed INTEGER NOT NULL,
    UNIQUE (user_id, permission_key)
);

CREATE TABLE IF NOT EXISTS table_zones (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS restaurant_tables (
    id TEXT PRIMARY KEY,
    zone_id TEXT NOT NULL REFERENCES table_zones(id) ON DELETE RESTRICT,
    number TEXT NOT NULL,
    seats INTEGER NOT NULL DEFAULT 4,
    qr_token TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'libre' CHECK (status IN ('libre', 'occupee', 'reservee', 'commande_en_cours', 'en_preparation', 'prete_a_servir', 'addition_demandee', 'paiement_en_attente', 'a_nettoyer')),
    server_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    opened_at TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS table_sessions (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    guest_token TEXT NOT NULL UNIQUE,
    order_id TEXT,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'closed', 'expired')),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS menu_categories (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS menu_items (
    id TEXT PRIMARY KEY,
    category_id TEXT NOT NULL REFERENCES menu_categories(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    description TEXT,
    price REAL NOT NULL DEFAULT 0,
    photo_path TEXT,
    video_path TEXT,
    ingredients TEXT,
    prep_time_minutes INTEGER NOT NULL DEFAULT 15,
    quantity_available INTEGER,
    vat_rate REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'disponible' CHECK (status IN ('disponible', 'indisponible', 'cache', 'menu_du_jour', 'en_rupture', 'bientot_disponible')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS menu_item_options (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    option_type TEXT NOT NULL CHECK (option_type IN ('portion', 'cuisson', 'sauce', 'epice', 'supplement', 'sans_ingredient', 'remarque_libre')),
    price_delta REAL NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS daily_menu (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    menu_date TEXT NOT NULL,
    quantity_initial INTEGER NOT NULL DEFAULT 0,
    quantity_sold INTEGER NOT NULL DEFAULT 0,
    special_price REAL,
    featured INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    UNIQUE (menu_item_id, menu_date)
);

CREATE TABLE IF NOT EXISTS orders (
    id TEXT PRIMARY KEY,
    order_number TEXT NOT NULL UNIQUE,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    server_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    source TEXT NOT NULL CHECK (source IN ('client_qr', 'serveur', 'caisse', 'gerant', 'interne')),
    status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'sent', 'kitchen_accepted', 'preparing', 'ready', 'served', 'bill_requested', 'paid', 'cancelled')),
    notes_client TEXT,
    notes_kitchen TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    discount_total REAL NOT NULL DEFAULT 0,
    service_charge REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    cancelled_reason TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS order_items (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    name_snapshot TEXT NOT NULL,
    price_snapshot REAL NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    options_json TEXT,
    notes TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'preparing', 'ready', 'served', 'cancelled')),
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS order_status_history (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS payments (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    method TEXT NOT NULL CHECK (method IN ('especes', 'mobile_money', 'carte', 'virement', 'credit_client', 'offert', 'autre')),
    amount REAL NOT NULL,
    received_amount REAL,
    change_amount REAL,
    discount REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'valide' CHECK (status IN ('valide', 'annule')),
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS expenses (
    id TEXT PRIMARY KEY,
    category TEXT NOT NULL,
    label TEXT NOT NULL,
    amount REAL NOT NULL,
    note TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS stock_items (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT,
    unit TEXT NOT NULL DEFAULT 'unite',
    quantity REAL NOT NULL DEFAULT 0,
    min_threshold REAL NOT NULL DEFAULT 0,
    purchase_price REAL,
    supplier TEXT,
    entry_date TEXT,
    expiry_date TEXT,
    mode TEXT NOT NULL DEFAULT 'simple' CHECK (mode IN ('simple', 'ingredient')),
    linked_menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS stock_movements (
    id TEXT PRIMARY KEY,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    movement_type TEXT NOT NULL CHECK (movement_type IN ('entree', 'sortie', 'ajustement', 'perte')),
    quantity REAL NOT NULL,
    reason TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS cash_sessions (
    id TEXT PRIMARY KEY,
    opened_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    opened_at TEXT NOT NULL,
    closed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    closed_at TEXT,
    opening_amount REAL NOT NULL DEFAULT 0,
    closing_amount_declared REAL,
    closing_amount_theoretical REAL,
    status TEXT NOT NULL DEFAULT 'ouverte' CHECK (status IN ('ouverte', 'fermee'))
);

CREATE TABLE IF NOT EXISTS day_closures (
    id TEXT PRIMARY KEY,
    cash_session_id TEXT REFERENCES cash_sessions(id) ON DELETE SET NULL,
    closure_date TEXT NOT NULL,
    total_revenue REAL NOT NULL DEFAULT 0,
    total_orders INTEGER NOT NULL DEFAULT 0,
    payments_breakdown_json TEXT,
    expenses_total REAL NOT NULL DEFAULT 0,
    estimated_profit REAL NOT NULL DEFAULT 0,
    discounts_total REAL NOT NULL DEFAULT 0,
    cancellations_total INTEGER NOT NULL DEFAULT 0,
    losses_total REAL NOT NULL DEFAULT 0,
    cash_theoretical REAL,
    cash_declared REAL,
    cash_diff REAL,
    closed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    closed_at TEXT NOT NULL,
    locked INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS activity_log (
    id TEXT PRIMARY KEY,
    user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    action TEXT NOT NULL,
    module TEXT NOT NULL,
    detail TEXT,
    device TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS backups (
    id TEXT PRIMARY KEY,
    file_path TEXT NOT NULL,
    backup_type TEXT NOT NULL CHECK (backup_type IN ('auto', 'manuel', 'cloud')),
    size_bytes INTEGER,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS connected_devices (
    id TEXT PRIMARY KEY,
    device_name TEXT NOT NULL,
    device_type TEXT,
    ip_address TEXT NOT NULL,
    role TEXT,
    connected_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_orders_status ON orders(status);
CREATE INDEX IF NOT EXISTS idx_orders_table ON orders(table_id);
CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id);
CREATE INDEX IF NOT EXISTS idx_order_status_history_order ON order_status_history(order_id);
CREATE INDEX IF NOT EXISTS idx_payments_order ON payments(order_id);
CREATE INDEX IF NOT EXISTS idx_menu_items_category ON menu_items(category_id);
CREATE INDEX IF NOT EXISTS idx_daily_menu_date ON daily_menu(menu_date);
CREATE INDEX IF NOT EXISTS idx_activity_log_created ON activity_log(created_at);
CREATE INDEX IF NOT EXISTS idx_table_sessions_token ON table_sessions(guest_token);
CREATE INDEX IF NOT EXISTS idx_restaurant_tables_qr ON restaurant_tables(qr_token);
