-- Tax amount carried by each order.
ALTER TABLE orders ADD COLUMN tax_amount REAL NOT NULL DEFAULT 0;
