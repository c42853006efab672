-- The administrator's recovery e-mail address and when it was verified.
ALTER TABLE users ADD COLUMN recovery_email TEXT;
ALTER TABLE users ADD COLUMN recovery_email_verified_at TEXT;
