-- Invoices, company invoices and credit notes.
CREATE TABLE IF NOT EXISTS invoices (
    id TEXT PRIMARY KEY,
    invoice_number TEXT NOT NULL UNIQUE,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    customer_name TEXT,
    customer_phone TEXT,
    customer_email TEXT,
    customer_address TEXT,
    customer_nif TEXT,
    customer_stat TEXT,
    customer_company TEXT,
    issue_date TEXT NOT NULL,
    subtotal REAL NOT NULL DEFAULT 0,
    tax_amount REAL NOT NULL DEFAULT 0,
    discount_amount REAL NOT NULL DEFAULT 0,
    service_charge REAL NOT NULL DEFAULT 0,
    delivery_fee REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    document_type TEXT NOT NULL DEFAULT 'facture' CHECK (document_type IN ('facture', 'facture_entreprise', 'avoir')),
    status TEXT NOT NULL DEFAULT 'brouillon' CHECK (status IN ('brouillon', 'emise', 'annulee')),
    related_invoice_id TEXT REFERENCES invoices(id) ON DELETE SET NULL,
    cancelled_reason TEXT,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_invoices_order ON invoices(order_id);
