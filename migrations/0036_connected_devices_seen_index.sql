-- The server status counts the devices seen in the last two minutes by comparing
-- datetime(last_seen_at); this index on that expression serves the comparison.
CREATE INDEX IF NOT EXISTS idx_connected_devices_seen ON connected_devices(datetime(last_seen_at));
