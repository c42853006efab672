-- The counted portions each line took from its dish, so that a removal or a cancellation gives
-- back no more than that. NULL on rows stored before: they read as the line's quantity.
ALTER TABLE order_items ADD COLUMN portions_taken INTEGER;
