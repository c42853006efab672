-- A code that lets another device join a guest session, with a lock against guessing.
ALTER TABLE table_sessions ADD COLUMN resume_code TEXT;
ALTER TABLE table_sessions ADD COLUMN resume_attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE table_sessions ADD COLUMN resume_locked_until TEXT;
