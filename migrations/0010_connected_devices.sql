-- A device is now an IP address together with a user agent; devices can be trusted or blocked.
ALTER TABLE connected_devices RENAME COLUMN role TO role_assigned;
ALTER TABLE connected_devices ADD COLUMN user_agent TEXT NOT NULL DEFAULT '';
ALTER TABLE connected_devices ADD COLUMN is_trusted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE connected_devices ADD COLUMN is_blocked INTEGER NOT NULL DEFAULT 0;

CREATE UNIQUE INDEX IF NOT EXISTS idx_connected_devices_ip_ua ON connected_devices(ip_address, user_agent);
