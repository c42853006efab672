-- Screens can start and stop on a daily schedule; QR code contents point to a target URL.
ALTER TABLE display_screens ADD COLUMN schedule_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE display_screens ADD COLUMN auto_start_time TEXT;
ALTER TABLE display_screens ADD COLUMN auto_stop_time TEXT;
ALTER TABLE display_contents ADD COLUMN qr_target_url TEXT;
