-- When an unanswered call for a waiter was escalated.
ALTER TABLE server_call_requests ADD COLUMN escalated_at TEXT;
