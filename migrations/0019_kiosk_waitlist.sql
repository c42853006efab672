-- Self-service kiosks with their sessions and table holds, and the waiting list with its
-- status history and table assignments; orders remember their kiosk and waiting-list entry.
CREATE TABLE IF NOT EXISTS kiosk_devices (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    token TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'disabled', 'blocked')),
    visible_zone_ids TEXT NOT NULL DEFAULT '[]',
    last_seen_at TEXT,
    revoked_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS kiosk_sessions (
    id TEXT PRIMARY KEY,
    kiosk_device_id TEXT NOT NULL REFERENCES kiosk_devices(id) ON DELETE CASCADE,
    order_type TEXT NOT NULL DEFAULT 'dine_in' CHECK (order_type IN ('dine_in', 'takeaway')),
    guest_count INTEGER,
    table_hold_id TEXT,
    waitlist_entry_id TEXT,
    cart_json TEXT,
    idempotency_key TEXT,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'converted', 'expired', 'cancelled')),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_kiosk_sessions_device ON kiosk_sessions(kiosk_device_id);
CREATE INDEX IF NOT EXISTS idx_kiosk_sessions_status ON kiosk_sessions(status);

CREATE TABLE IF NOT EXISTS table_holds (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    kiosk_device_id TEXT NOT NULL REFERENCES kiosk_devices(id) ON DELETE CASCADE,
    kiosk_session_id TEXT NOT NULL REFERENCES kiosk_sessions(id) ON DELETE CASCADE,
    guest_count INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'converted', 'expired', 'cancelled')),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_table_holds_active_table ON table_holds(table_id) WHERE status = 'active';
CREATE INDEX IF NOT EXISTS idx_table_holds_expires ON table_holds(expires_at);
CREATE INDEX IF NOT EXISTS idx_table_holds_session ON table_holds(kiosk_session_id);

CREATE TABLE IF NOT EXISTS waitlist_entries (
    id TEXT PRIMARY KEY,
    public_number TEXT NOT NULL,
    guest_name TEXT,
    phone TEXT,
    guest_count INTEGER NOT NULL DEFAULT 1,
    preferred_zone_ids TEXT NOT NULL DEFAULT '[]',
    accepted_zone_ids TEXT NOT NULL DEFAULT '[]',
    accessibility_needs TEXT,
    status TEXT NOT NULL DEFAULT 'waiting' CHECK (status IN ('waiting', 'table_expected_soon', 'called', 'table_assigned', 'seated', 'absent', 'cancelled', 'expired')),
    estimated_wait_minutes INTEGER,
    kiosk_device_id TEXT REFERENCES kiosk_devices(id) ON DELETE SET NULL,
    kiosk_session_id TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    called_at TEXT,
    expires_at TEXT
);

CREATE INDEX IF NOT EXISTS idx_waitlist_entries_status ON waitlist_entries(status);
CREATE INDEX IF NOT EXISTS idx_waitlist_entries_created ON waitlist_entries(created_at);

CREATE TABLE IF NOT EXISTS waitlist_status_history (
    id TEXT PRIMARY KEY,
    waitlist_entry_id TEXT NOT NULL REFERENCES waitlist_entries(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS waitlist_assignments (
    id TEXT PRIMARY KEY,
    waitlist_entry_id TEXT NOT NULL REFERENCES waitlist_entries(id) ON DELETE CASCADE,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    assigned_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'confirmed', 'expired', 'cancelled')),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_waitlist_assign_active_table ON waitlist_assignments(table_id) WHERE status = 'active';
CREATE UNIQUE INDEX IF NOT EXISTS idx_waitlist_assign_active_entry ON waitlist_assignments(waitlist_entry_id) WHERE status = 'active';

ALTER TABLE orders ADD COLUMN kiosk_device_id TEXT REFERENCES kiosk_devices(id) ON DELETE SET NULL;
ALTER TABLE orders ADD COLUMN waitlist_entry_id TEXT REFERENCES waitlist_entries(id) ON DELETE SET NULL;
