-- The staff account last seen on a device (kept without a foreign key).
ALTER TABLE connected_devices ADD COLUMN user_id TEXT;
