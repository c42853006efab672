-- Adds the cashier role. A CHECK constraint cannot be altered, so users is rebuilt; rows keep
-- their ids, so every reference to a user stays valid.
PRAGMA foreign_keys = OFF;

CREATE TABLE users_new (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'gerant', 'chef_cuisine', 'chef_service', 'serveur', 'caissier')),
    username TEXT UNIQUE,
    password_hash TEXT,
    pin_hash TEXT,
    pin_salt TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    failed_pin_attempts INTEGER NOT NULL DEFAULT 0,
    locked_until TEXT,
    created_at TEXT NOT NULL
);

INSERT INTO users_new (id, name, role, username, password_hash, pin_hash, pin_salt, active, failed_pin_attempts, locked_until, created_at)
SELECT id, name, role, username, password_hash, pin_hash, pin_salt, active, failed_pin_attempts, locked_until, created_at FROM users;

DROP TABLE users;
ALTER TABLE users_new RENAME TO users;

PRAGMA foreign_keys = ON;
