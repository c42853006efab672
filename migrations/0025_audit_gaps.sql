-- Expected length of a reservation, value of an inventory difference, due date of an invoice.
ALTER TABLE reservations ADD COLUMN estimated_duration_minutes INTEGER;
ALTER TABLE inventory_items ADD COLUMN estimated_value_difference REAL;
ALTER TABLE invoices ADD COLUMN due_date TEXT;
