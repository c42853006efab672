-- When a device was reported offline (cleared by its next request).
ALTER TABLE connected_devices ADD COLUMN offline_notified_at TEXT;
