-- Kitchen follow-up of an order: extra preparation minutes and a priority flag.
ALTER TABLE orders ADD COLUMN extra_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE orders ADD COLUMN priority INTEGER NOT NULL DEFAULT 0;
