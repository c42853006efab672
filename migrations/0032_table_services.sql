-- Table services: one pending or active service per table, joined by guests according to
-- its attach mode.
CREATE TABLE IF NOT EXISTS table_services (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active', 'closed')),
    attach_mode TEXT NOT NULL CHECK (attach_mode IN ('code_required', 'staff_approval', 'temporary_qr', 'automatic')),
    join_code TEXT,
    join_attempts INTEGER NOT NULL DEFAULT 0,
    join_locked_until TEXT,
    opened_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    approved_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    activated_at TEXT,
    closed_at TEXT
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_table_services_open_table ON table_services(table_id) WHERE status IN ('pending', 'active');
CREATE INDEX IF NOT EXISTS idx_table_services_table ON table_services(table_id);
