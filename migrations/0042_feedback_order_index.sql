-- At most one entry per order: the check before each submission reads the order's entry alone
-- instead of every entry, under the writers' lock.
CREATE INDEX IF NOT EXISTS idx_feedback_order ON feedback_entries(order_id);
