-- Idempotency keys: a client makes one key per submission attempt and sends the same key
-- again, unchanged, when it retries after a double click or a network failure; a key is
-- stored at most once. Also: one active guest session per table, one closure per day, and
-- voiding of payments.
ALTER TABLE orders ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_orders_idempotency ON orders(idempotency_key) WHERE idempotency_key IS NOT NULL;

ALTER TABLE payments ADD COLUMN idempotency_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_payments_idempotency ON payments(idempotency_key) WHERE idempotency_key IS NOT NULL;

-- Keep only the newest active session of each table (latest created_at, then latest rowid).
UPDATE table_sessions
SET status = 'closed'
WHERE status = 'active'
  AND EXISTS (
    SELECT 1 FROM table_sessions AS newer
    WHERE newer.table_id = table_sessions.table_id
      AND newer.status = 'active'
      AND (newer.created_at > table_sessions.created_at
           OR (newer.created_at = table_sessions.created_at AND newer.rowid > table_sessions.rowid))
  );
CREATE UNIQUE INDEX IF NOT EXISTS idx_table_sessions_active_table ON table_sessions(table_id) WHERE status = 'active';

CREATE UNIQUE INDEX IF NOT EXISTS idx_day_closures_date ON day_closures(closure_date);

ALTER TABLE payments ADD COLUMN voided_at TEXT;
ALTER TABLE payments ADD COLUMN voided_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL;
ALTER TABLE payments ADD COLUMN void_reason TEXT;
