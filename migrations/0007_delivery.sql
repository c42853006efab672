-- Takeaway and delivery: order type and channel, delivery zones, drivers, delivery customers,
-- delivery orders with their status history, drivers' cash settlements and takeaway details.
ALTER TABLE orders ADD COLUMN order_type TEXT NOT NULL DEFAULT 'dine_in' CHECK (order_type IN ('dine_in', 'takeaway', 'delivery'));
ALTER TABLE orders ADD COLUMN order_channel TEXT NOT NULL DEFAULT 'sur_place' CHECK (order_channel IN ('sur_place', 'telephone', 'whatsapp', 'facebook', 'instagram', 'autre'));

CREATE TABLE IF NOT EXISTS delivery_zones (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    fee REAL NOT NULL DEFAULT 0,
    estimated_minutes INTEGER,
    distance_km REAL,
    note TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_drivers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    vehicle TEXT,
    status TEXT NOT NULL DEFAULT 'disponible' CHECK (status IN ('disponible', 'occupe', 'en_livraison', 'de_retour', 'indisponible')),
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_customers (
    id TEXT PRIMARY KEY,
    name TEXT,
    phone TEXT NOT NULL UNIQUE,
    address TEXT,
    district TEXT,
    landmark TEXT,
    notes TEXT,
    flagged INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_orders (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL UNIQUE REFERENCES orders(id) ON DELETE CASCADE,
    customer_name TEXT,
    customer_phone TEXT,
    address TEXT,
    district TEXT,
    landmark TEXT,
    delivery_zone_id TEXT REFERENCES delivery_zones(id) ON DELETE SET NULL,
    delivery_fee REAL NOT NULL DEFAULT 0,
    driver_id TEXT REFERENCES delivery_drivers(id) ON DELETE SET NULL,
    delivery_status TEXT NOT NULL DEFAULT 'en_attente_livreur' CHECK (delivery_status IN ('en_attente_livreur', 'assignee', 'sortie', 'livree', 'echec', 'annulee')),
    estimated_delivery_time TEXT,
    payment_method TEXT,
    amount_to_collect REAL,
    notes TEXT,
    failure_reason TEXT,
    settled INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_delivery_orders_driver ON delivery_orders(driver_id);
CREATE INDEX IF NOT EXISTS idx_delivery_orders_status ON delivery_orders(delivery_status);

CREATE TABLE IF NOT EXISTS delivery_status_history (
    id TEXT PRIMARY KEY,
    delivery_order_id TEXT NOT NULL REFERENCES delivery_orders(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    reason TEXT,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS delivery_cash_settlements (
    id TEXT PRIMARY KEY,
    driver_id TEXT NOT NULL REFERENCES delivery_drivers(id) ON DELETE CASCADE,
    expected_amount REAL NOT NULL,
    collected_amount REAL NOT NULL,
    discrepancy REAL NOT NULL,
    order_count INTEGER NOT NULL,
    settled_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS takeaway_orders (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL UNIQUE REFERENCES orders(id) ON DELETE CASCADE,
    customer_name TEXT,
    customer_phone TEXT,
    pickup_time TEXT,
    created_at TEXT NOT NULL
);
