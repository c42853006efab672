-- Stock counts: inventory sessions and the counted line of each stock item.
CREATE TABLE IF NOT EXISTS inventory_sessions (
    id TEXT PRIMARY KEY,
    inventory_date TEXT NOT NULL,
    session_type TEXT NOT NULL DEFAULT 'manuel' CHECK (session_type IN ('journalier', 'hebdomadaire', 'mensuel', 'manuel', 'avant_cloture', 'apres_achat', 'controle')),
    status TEXT NOT NULL DEFAULT 'en_cours' CHECK (status IN ('brouillon', 'en_cours', 'a_valider', 'valide', 'annule')),
    notes TEXT,
    created_by_user_id TEXT,
    validated_by_user_id TEXT,
    validated_at TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS inventory_items (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES inventory_sessions(id) ON DELETE CASCADE,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    theoretical_quantity REAL NOT NULL,
    counted_quantity REAL,
    reason TEXT,
    adjusted INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_inventory_items_session ON inventory_items(session_id);
