-- Table reservations and the history of their status changes.
CREATE TABLE IF NOT EXISTS reservations (
    id TEXT PRIMARY KEY,
    client_name TEXT NOT NULL,
    client_phone TEXT,
    reservation_date TEXT NOT NULL,
    reservation_time TEXT NOT NULL,
    guest_count INTEGER NOT NULL DEFAULT 2,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    zone_id TEXT REFERENCES table_zones(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'en_attente' CHECK (status IN ('en_attente', 'confirmee', 'arrivee', 'assise', 'terminee', 'annulee', 'no_show', 'reportee')),
    notes TEXT,
    deposit_amount REAL NOT NULL DEFAULT 0,
    deposit_paid INTEGER NOT NULL DEFAULT 0,
    deposit_method TEXT,
    deposit_refunded INTEGER NOT NULL DEFAULT 0,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS reservation_status_history (
    id TEXT PRIMARY KEY,
    reservation_id TEXT NOT NULL REFERENCES reservations(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_reservations_date ON reservations(reservation_date, reservation_time);
CREATE INDEX IF NOT EXISTS idx_reservations_status ON reservations(status);
