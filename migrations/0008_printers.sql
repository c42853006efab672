-- Printing: the station that prints each dish's ticket, the printers and the log of print jobs.
ALTER TABLE menu_items ADD COLUMN print_station TEXT NOT NULL DEFAULT 'cuisine' CHECK (print_station IN ('cuisine', 'bar', 'comptoir'));

CREATE TABLE IF NOT EXISTS printers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('caisse', 'cuisine', 'bar', 'livraison', 'qr', 'rapport', 'pdf')),
    connection_type TEXT NOT NULL DEFAULT 'system' CHECK (connection_type IN ('usb', 'network', 'system', 'pdf')),
    path TEXT,
    ip_address TEXT,
    port INTEGER,
    paper_size TEXT NOT NULL DEFAULT '80mm',
    status TEXT NOT NULL DEFAULT 'inconnu' CHECK (status IN ('ok', 'erreur', 'inconnu')),
    is_default INTEGER NOT NULL DEFAULT 0,
    assigned_module TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS print_jobs (
    id TEXT PRIMARY KEY,
    printer_id TEXT REFERENCES printers(id) ON DELETE SET NULL,
    document_type TEXT NOT NULL,
    order_id TEXT,
    status TEXT NOT NULL DEFAULT 'envoye' CHECK (status IN ('envoye', 'succes', 'echec')),
    error_message TEXT,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_print_jobs_created ON print_jobs(created_at);
