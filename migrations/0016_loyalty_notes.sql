-- Staff's internal notes on a loyalty customer.
ALTER TABLE loyalty_customers ADD COLUMN internal_notes TEXT;
