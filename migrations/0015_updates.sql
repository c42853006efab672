-- History of the program versions this database has run under.
CREATE TABLE IF NOT EXISTS update_history (
    id TEXT PRIMARY KEY,
    previous_version TEXT,
    new_version TEXT NOT NULL,
    backup_filename TEXT,
    status TEXT NOT NULL DEFAULT 'installee' CHECK (status IN ('installee', 'echec', 'restauree')),
    installed_at TEXT NOT NULL
);
