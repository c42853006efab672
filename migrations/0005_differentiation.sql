-- Upsell suggestions, loss records, smart alerts, guests' calls for a waiter, loyalty
-- accounts and guest feedback.

-- Suggestions automatiques (upsell).
CREATE TABLE IF NOT EXISTS menu_suggestions (
    id TEXT PRIMARY KEY,
    source_menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    suggested_menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    promo_price REAL,
    active INTEGER NOT NULL DEFAULT 1,
    start_at TEXT,
    end_at TEXT,
    shown_count INTEGER NOT NULL DEFAULT 0,
    accepted_count INTEGER NOT NULL DEFAULT 0,
    revenue_generated REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS loss_records (
    id TEXT PRIMARY KEY,
    loss_type TEXT NOT NULL,
    menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    stock_item_id TEXT REFERENCES stock_items(id) ON DELETE SET NULL,
    label TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    estimated_cost REAL NOT NULL DEFAULT 0,
    reason TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    validated_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS smart_alerts (
    id TEXT PRIMARY KEY,
    alert_type TEXT NOT NULL,
    level TEXT NOT NULL DEFAULT 'info' CHECK (level IN ('info', 'attention', 'critique')),
    title TEXT NOT NULL,
    message TEXT NOT NULL,
    module TEXT,
    status TEXT NOT NULL DEFAULT 'non_lue' CHECK (status IN ('non_lue', 'lue', 'resolue')),
    created_at TEXT NOT NULL,
    resolved_at TEXT
);

CREATE TABLE IF NOT EXISTS server_call_requests (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'nouveau' CHECK (status IN ('nouveau', 'vu', 'traite')),
    assigned_to_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    resolved_at TEXT
);

CREATE TABLE IF NOT EXISTS loyalty_customers (
    id TEXT PRIMARY KEY,
    phone TEXT NOT NULL UNIQUE,
    name TEXT,
    points INTEGER NOT NULL DEFAULT 0,
    visit_count INTEGER NOT NULL DEFAULT 0,
    total_spent REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS loyalty_transactions (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL REFERENCES loyalty_customers(id) ON DELETE CASCADE,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    points_delta INTEGER NOT NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS feedback_entries (
    id TEXT PRIMARY KEY,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    rating INTEGER NOT NULL CHECK (rating BETWEEN 1 AND 5),
    quality_rating INTEGER,
    speed_rating INTEGER,
    comment TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_menu_suggestions_source ON menu_suggestions(source_menu_item_id);
CREATE INDEX IF NOT EXISTS idx_loss_records_created ON loss_records(created_at);
CREATE INDEX IF NOT EXISTS idx_smart_alerts_status ON smart_alerts(status);
CREATE INDEX IF NOT EXISTS idx_server_calls_status ON server_call_requests(status);
CREATE INDEX IF NOT EXISTS idx_loyalty_tx_customer ON loyalty_transactions(customer_id);
CREATE INDEX IF NOT EXISTS idx_feedback_created ON feedback_entries(created_at);
