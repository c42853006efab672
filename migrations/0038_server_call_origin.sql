-- Guests' calls and the kitchen's are told apart: a guest who calls again while their call is
-- still unanswered updates it, while each call of the kitchen stays a row of its own.
ALTER TABLE server_call_requests ADD COLUMN origin TEXT NOT NULL DEFAULT 'client' CHECK (origin IN ('client', 'cuisine'));
