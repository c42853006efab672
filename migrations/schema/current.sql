-- The schema after migration 45, written by scripts/write-schema: never edit it by hand.
CREATE TABLE restaurants (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    logo_path TEXT,
    address TEXT,
    phone TEXT,
    nif_stat TEXT,
    currency TEXT NOT NULL DEFAULT 'Ar',
    language TEXT NOT NULL DEFAULT 'fr',
    opening_hours_json TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE permissions_overrides (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    permission_key TEXT NOT NULL,
    allowed INTEGER NOT NULL,
    UNIQUE (user_id, permission_key)
);
CREATE TABLE table_zones (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
, floor_level INTEGER NOT NULL DEFAULT 0, floor_label TEXT NOT NULL DEFAULT 'Rez-de-chaussee');
CREATE TABLE restaurant_tables (
    id TEXT PRIMARY KEY,
    zone_id TEXT NOT NULL REFERENCES table_zones(id) ON DELETE RESTRICT,
    number TEXT NOT NULL,
    seats INTEGER NOT NULL DEFAULT 4,
    qr_token TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'libre' CONSTRAINT "status IN ('libre', 'occupee', 'reservee', 'commande_en_cours', 'en_preparation', 'prete_a_servir', 'addition_demandee', 'paiement_en_attente', 'a_nettoyer')" CHECK (status = 'libre' OR status = 'occupee' OR status = 'reservee' OR status = 'commande_en_cours' OR status = 'en_preparation' OR status = 'prete_a_servir' OR status = 'addition_demandee' OR status = 'paiement_en_attente' OR status = 'a_nettoyer'),
    server_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    opened_at TEXT,
    created_at TEXT NOT NULL
, qr_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE table_sessions (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    guest_token TEXT NOT NULL UNIQUE,
    order_id TEXT,
    status TEXT NOT NULL DEFAULT 'active' CONSTRAINT "status IN ('active', 'closed', 'expired')" CHECK (status = 'active' OR status = 'closed' OR status = 'expired'),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
, resume_code TEXT, resume_attempts INTEGER NOT NULL DEFAULT 0, resume_locked_until TEXT);
CREATE TABLE menu_categories (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE menu_items (
    id TEXT PRIMARY KEY,
    category_id TEXT NOT NULL REFERENCES menu_categories(id) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    description TEXT,
    price REAL NOT NULL DEFAULT 0,
    photo_path TEXT,
    video_path TEXT,
    ingredients TEXT,
    prep_time_minutes INTEGER NOT NULL DEFAULT 15,
    quantity_available INTEGER,
    vat_rate REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'disponible' CHECK (status IN ('disponible', 'indisponible', 'cache', 'menu_du_jour', 'en_rupture', 'bientot_disponible')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
, print_station TEXT NOT NULL DEFAULT 'cuisine' CHECK (print_station IN ('cuisine', 'bar', 'comptoir')), thumbnail_path TEXT, allergens TEXT, nutrition_info TEXT);
CREATE TABLE menu_item_options (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    option_type TEXT NOT NULL CHECK (option_type IN ('portion', 'cuisson', 'sauce', 'epice', 'supplement', 'sans_ingredient', 'remarque_libre')),
    price_delta REAL NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE daily_menu (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    menu_date TEXT NOT NULL,
    quantity_initial INTEGER NOT NULL DEFAULT 0,
    quantity_sold INTEGER NOT NULL DEFAULT 0,
    special_price REAL,
    featured INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    UNIQUE (menu_item_id, menu_date)
);
CREATE TABLE orders (
    id TEXT PRIMARY KEY,
    order_number TEXT NOT NULL UNIQUE,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    server_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    source TEXT NOT NULL CONSTRAINT "source IN ('client_qr', 'serveur', 'caisse', 'gerant', 'interne')" CHECK (source = 'client_qr' OR source = 'serveur' OR source = 'caisse' OR source = 'gerant' OR source = 'interne'),
    status TEXT NOT NULL DEFAULT 'draft' CONSTRAINT "status IN ('draft', 'sent', 'kitchen_accepted', 'preparing', 'ready', 'served', 'bill_requested', 'paid', 'cancelled')" CHECK (status = 'draft' OR status = 'sent' OR status = 'kitchen_accepted' OR status = 'preparing' OR status = 'ready' OR status = 'served' OR status = 'bill_requested' OR status = 'paid' OR status = 'cancelled'),
    notes_client TEXT,
    notes_kitchen TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    discount_total REAL NOT NULL DEFAULT 0,
    service_charge REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    cancelled_reason TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
, extra_minutes INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0, order_type TEXT NOT NULL DEFAULT 'dine_in' CONSTRAINT "order_type IN ('dine_in', 'takeaway', 'delivery')" CHECK (order_type = 'dine_in' OR order_type = 'takeaway' OR order_type = 'delivery'), order_channel TEXT NOT NULL DEFAULT 'sur_place' CONSTRAINT "order_channel IN ('sur_place', 'telephone', 'whatsapp', 'facebook', 'instagram', 'autre')" CHECK (order_channel = 'sur_place' OR order_channel = 'telephone' OR order_channel = 'whatsapp' OR order_channel = 'facebook' OR order_channel = 'instagram' OR order_channel = 'autre'), tax_amount REAL NOT NULL DEFAULT 0, kiosk_device_id TEXT REFERENCES kiosk_devices(id) ON DELETE SET NULL, waitlist_entry_id TEXT REFERENCES waitlist_entries(id) ON DELETE SET NULL, idempotency_key TEXT);
CREATE TABLE order_items (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    name_snapshot TEXT NOT NULL,
    price_snapshot REAL NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    options_json TEXT,
    notes TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CONSTRAINT "status IN ('pending', 'preparing', 'ready', 'served', 'cancelled')" CHECK (status = 'pending' OR status = 'preparing' OR status = 'ready' OR status = 'served' OR status = 'cancelled'),
    created_at TEXT NOT NULL
, portions_taken INTEGER);
CREATE TABLE order_status_history (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE payments (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    method TEXT NOT NULL CONSTRAINT "method IN ('especes', 'mobile_money', 'carte', 'virement', 'credit_client', 'offert', 'autre')" CHECK (method = 'especes' OR method = 'mobile_money' OR method = 'carte' OR method = 'virement' OR method = 'credit_client' OR method = 'offert' OR method = 'autre'),
    amount REAL NOT NULL,
    received_amount REAL,
    change_amount REAL,
    discount REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'valide' CHECK (status IN ('valide', 'annule')),
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
, idempotency_key TEXT, voided_at TEXT, voided_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL, void_reason TEXT);
CREATE TABLE expenses (
    id TEXT PRIMARY KEY,
    category TEXT NOT NULL,
    label TEXT NOT NULL,
    amount REAL NOT NULL,
    note TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE stock_items (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT,
    unit TEXT NOT NULL DEFAULT 'unite',
    quantity REAL NOT NULL DEFAULT 0,
    min_threshold REAL NOT NULL DEFAULT 0,
    purchase_price REAL,
    supplier TEXT,
    entry_date TEXT,
    expiry_date TEXT,
    mode TEXT NOT NULL DEFAULT 'simple' CHECK (mode IN ('simple', 'ingredient')),
    linked_menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE stock_movements (
    id TEXT PRIMARY KEY,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    movement_type TEXT NOT NULL CONSTRAINT "movement_type IN ('entree', 'sortie', 'ajustement', 'perte')" CHECK (movement_type = 'entree' OR movement_type = 'sortie' OR movement_type = 'ajustement' OR movement_type = 'perte'),
    quantity REAL NOT NULL,
    reason TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE cash_sessions (
    id TEXT PRIMARY KEY,
    opened_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    opened_at TEXT NOT NULL,
    closed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    closed_at TEXT,
    opening_amount REAL NOT NULL DEFAULT 0,
    closing_amount_declared REAL,
    closing_amount_theoretical REAL,
    status TEXT NOT NULL DEFAULT 'ouverte' CHECK (status IN ('ouverte', 'fermee'))
);
CREATE TABLE day_closures (
    id TEXT PRIMARY KEY,
    cash_session_id TEXT REFERENCES cash_sessions(id) ON DELETE SET NULL,
    closure_date TEXT NOT NULL,
    total_revenue REAL NOT NULL DEFAULT 0,
    total_orders INTEGER NOT NULL DEFAULT 0,
    payments_breakdown_json TEXT,
    expenses_total REAL NOT NULL DEFAULT 0,
    estimated_profit REAL NOT NULL DEFAULT 0,
    discounts_total REAL NOT NULL DEFAULT 0,
    cancellations_total INTEGER NOT NULL DEFAULT 0,
    losses_total REAL NOT NULL DEFAULT 0,
    cash_theoretical REAL,
    cash_declared REAL,
    cash_diff REAL,
    closed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    closed_at TEXT NOT NULL,
    locked INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE activity_log (
    id TEXT PRIMARY KEY,
    user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    action TEXT NOT NULL,
    module TEXT NOT NULL,
    detail TEXT,
    device TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE backups (
    id TEXT PRIMARY KEY,
    file_path TEXT NOT NULL,
    backup_type TEXT NOT NULL CHECK (backup_type IN ('auto', 'manuel', 'cloud')),
    size_bytes INTEGER,
    created_at TEXT NOT NULL
);
CREATE TABLE connected_devices (
    id TEXT PRIMARY KEY,
    device_name TEXT NOT NULL,
    device_type TEXT,
    ip_address TEXT NOT NULL,
    role_assigned TEXT,
    connected_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL
, user_agent TEXT NOT NULL DEFAULT '', is_trusted INTEGER NOT NULL DEFAULT 0, is_blocked INTEGER NOT NULL DEFAULT 0, user_id TEXT, offline_notified_at TEXT);
CREATE TABLE recipe_items (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    quantity_per_unit REAL NOT NULL,
    UNIQUE (menu_item_id, stock_item_id)
);
CREATE TABLE menu_item_photos (
    id TEXT PRIMARY KEY,
    menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    photo_path TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
, thumbnail_path TEXT);
CREATE TABLE promo_media (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('video', 'image')),
    file_path TEXT NOT NULL,
    category TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    start_hour INTEGER,
    end_hour INTEGER,
    context TEXT NOT NULL DEFAULT 'general' CHECK (context IN ('general', 'menu_du_jour', 'evenement')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
, placement TEXT NOT NULL DEFAULT 'both' CHECK (placement IN ('client', 'kiosk', 'both')));
CREATE TABLE menu_suggestions (
    id TEXT PRIMARY KEY,
    source_menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    suggested_menu_item_id TEXT NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,
    promo_price REAL,
    active INTEGER NOT NULL DEFAULT 1,
    start_at TEXT,
    end_at TEXT,
    shown_count INTEGER NOT NULL DEFAULT 0,
    accepted_count INTEGER NOT NULL DEFAULT 0,
    revenue_generated REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE loss_records (
    id TEXT PRIMARY KEY,
    loss_type TEXT NOT NULL,
    menu_item_id TEXT REFERENCES menu_items(id) ON DELETE SET NULL,
    stock_item_id TEXT REFERENCES stock_items(id) ON DELETE SET NULL,
    label TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    estimated_cost REAL NOT NULL DEFAULT 0,
    reason TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    validated_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE smart_alerts (
    id TEXT PRIMARY KEY,
    alert_type TEXT NOT NULL,
    level TEXT NOT NULL DEFAULT 'info' CHECK (level IN ('info', 'attention', 'critique')),
    title TEXT NOT NULL,
    message TEXT NOT NULL,
    module TEXT,
    status TEXT NOT NULL DEFAULT 'non_lue' CHECK (status IN ('non_lue', 'lue', 'resolue')),
    created_at TEXT NOT NULL,
    resolved_at TEXT
);
CREATE TABLE server_call_requests (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    reason TEXT,
    status TEXT NOT NULL DEFAULT 'nouveau' CHECK (status IN ('nouveau', 'vu', 'traite')),
    assigned_to_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    resolved_at TEXT
, escalated_at TEXT, origin TEXT NOT NULL DEFAULT 'client' CHECK (origin IN ('client', 'cuisine')));
CREATE TABLE loyalty_customers (
    id TEXT PRIMARY KEY,
    phone TEXT NOT NULL UNIQUE,
    name TEXT,
    points INTEGER NOT NULL DEFAULT 0,
    visit_count INTEGER NOT NULL DEFAULT 0,
    total_spent REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
, internal_notes TEXT);
CREATE TABLE loyalty_transactions (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL REFERENCES loyalty_customers(id) ON DELETE CASCADE,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    points_delta INTEGER NOT NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE feedback_entries (
    id TEXT PRIMARY KEY,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    rating INTEGER NOT NULL CHECK (rating BETWEEN 1 AND 5),
    quality_rating INTEGER,
    speed_rating INTEGER,
    comment TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE display_contents (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL CHECK (type IN ('image', 'video', 'text', 'menu_du_jour', 'commandes_pretes', 'qr_code')),
    title TEXT NOT NULL,
    media_path TEXT,
    text_title TEXT,
    text_subtitle TEXT,
    text_message TEXT,
    text_size TEXT NOT NULL DEFAULT 'moyen' CHECK (text_size IN ('petit', 'moyen', 'grand')),
    text_align TEXT NOT NULL DEFAULT 'centre' CHECK (text_align IN ('gauche', 'centre', 'droite')),
    text_color TEXT NOT NULL DEFAULT '#FFFFFF',
    text_background TEXT NOT NULL DEFAULT '#12100F',
    text_background_image TEXT,
    text_price TEXT,
    show_logo INTEGER NOT NULL DEFAULT 0,
    animation_type TEXT NOT NULL DEFAULT 'fondu' CHECK (animation_type IN ('fondu', 'slide_gauche', 'slide_droite', 'zoom', 'aucune')),
    duration_seconds INTEGER NOT NULL DEFAULT 10,
    starts_at TEXT,
    ends_at TEXT,
    active_days TEXT,
    active_hour_start INTEGER,
    active_hour_end INTEGER,
    status TEXT NOT NULL DEFAULT 'actif' CHECK (status IN ('actif', 'inactif')),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
, qr_target_url TEXT, text_variant TEXT NOT NULL DEFAULT 'standard' CHECK (text_variant IN ('standard', 'horloge', 'bandeau')), text_font TEXT NOT NULL DEFAULT 'system' CHECK (text_font IN ('system', 'serif', 'mono', 'display')), fit_mode TEXT NOT NULL DEFAULT 'cover' CHECK (fit_mode IN ('cover', 'contain', 'remplir')));
CREATE TABLE display_playlists (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    loop_mode INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'actif' CHECK (status IN ('actif', 'inactif')),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE display_playlist_items (
    id TEXT PRIMARY KEY,
    playlist_id TEXT NOT NULL REFERENCES display_playlists(id) ON DELETE CASCADE,
    content_id TEXT NOT NULL REFERENCES display_contents(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE display_screens (
    id TEXT PRIMARY KEY,
    monitor_name TEXT NOT NULL,
    label TEXT NOT NULL,
    playlist_id TEXT REFERENCES display_playlists(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'arrete' CHECK (status IN ('arrete', 'diffusion')),
    current_content_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
, schedule_enabled INTEGER NOT NULL DEFAULT 0, auto_start_time TEXT, auto_stop_time TEXT, orientation TEXT NOT NULL DEFAULT 'paysage' CHECK (orientation IN ('paysage', 'portrait')), resolution_preset TEXT NOT NULL DEFAULT 'fhd' CHECK (resolution_preset IN ('hd', 'fhd', 'qhd', 'uhd4k', 'personnalise')), paused INTEGER NOT NULL DEFAULT 0);
CREATE TABLE delivery_zones (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    fee REAL NOT NULL DEFAULT 0,
    estimated_minutes INTEGER,
    distance_km REAL,
    note TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE TABLE delivery_drivers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    vehicle TEXT,
    status TEXT NOT NULL DEFAULT 'disponible' CHECK (status IN ('disponible', 'occupe', 'en_livraison', 'de_retour', 'indisponible')),
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
, user_id TEXT);
CREATE TABLE delivery_customers (
    id TEXT PRIMARY KEY,
    name TEXT,
    phone TEXT NOT NULL UNIQUE,
    address TEXT,
    district TEXT,
    landmark TEXT,
    notes TEXT,
    flagged INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE delivery_orders (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL UNIQUE REFERENCES orders(id) ON DELETE CASCADE,
    customer_name TEXT,
    customer_phone TEXT,
    address TEXT,
    district TEXT,
    landmark TEXT,
    delivery_zone_id TEXT REFERENCES delivery_zones(id) ON DELETE SET NULL,
    delivery_fee REAL NOT NULL DEFAULT 0,
    driver_id TEXT REFERENCES delivery_drivers(id) ON DELETE SET NULL,
    delivery_status TEXT NOT NULL DEFAULT 'en_attente_livreur' CHECK (delivery_status IN ('en_attente_livreur', 'assignee', 'sortie', 'livree', 'echec', 'annulee')),
    estimated_delivery_time TEXT,
    payment_method TEXT,
    amount_to_collect REAL,
    notes TEXT,
    failure_reason TEXT,
    settled INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE delivery_status_history (
    id TEXT PRIMARY KEY,
    delivery_order_id TEXT NOT NULL REFERENCES delivery_orders(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    reason TEXT,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE delivery_cash_settlements (
    id TEXT PRIMARY KEY,
    driver_id TEXT NOT NULL REFERENCES delivery_drivers(id) ON DELETE CASCADE,
    expected_amount REAL NOT NULL,
    collected_amount REAL NOT NULL,
    discrepancy REAL NOT NULL,
    order_count INTEGER NOT NULL,
    settled_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE takeaway_orders (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL UNIQUE REFERENCES orders(id) ON DELETE CASCADE,
    customer_name TEXT,
    customer_phone TEXT,
    pickup_time TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE printers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('caisse', 'cuisine', 'bar', 'livraison', 'qr', 'rapport', 'pdf')),
    connection_type TEXT NOT NULL DEFAULT 'system' CHECK (connection_type IN ('usb', 'network', 'system', 'pdf')),
    path TEXT,
    ip_address TEXT,
    port INTEGER,
    paper_size TEXT NOT NULL DEFAULT '80mm',
    status TEXT NOT NULL DEFAULT 'inconnu' CHECK (status IN ('ok', 'erreur', 'inconnu')),
    is_default INTEGER NOT NULL DEFAULT 0,
    assigned_module TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE print_jobs (
    id TEXT PRIMARY KEY,
    printer_id TEXT REFERENCES printers(id) ON DELETE SET NULL,
    document_type TEXT NOT NULL,
    order_id TEXT,
    status TEXT NOT NULL DEFAULT 'envoye' CHECK (status IN ('envoye', 'succes', 'echec')),
    error_message TEXT,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE invoices (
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
, due_date TEXT);
CREATE TABLE suppliers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    email TEXT,
    address TEXT,
    contact_person TEXT,
    category TEXT NOT NULL DEFAULT 'autre' CHECK (category IN ('viande', 'poisson', 'legumes', 'boissons', 'riz', 'epices', 'emballages', 'gaz_charbon', 'materiel', 'autre')),
    notes TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE supplier_purchases (
    id TEXT PRIMARY KEY,
    supplier_id TEXT NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,
    invoice_number TEXT,
    purchase_date TEXT NOT NULL,
    total_amount REAL NOT NULL DEFAULT 0,
    amount_paid REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'non_paye' CHECK (status IN ('non_paye', 'partiel', 'paye', 'annule')),
    notes TEXT,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE supplier_purchase_items (
    id TEXT PRIMARY KEY,
    purchase_id TEXT NOT NULL REFERENCES supplier_purchases(id) ON DELETE CASCADE,
    stock_item_id TEXT REFERENCES stock_items(id) ON DELETE SET NULL,
    label TEXT NOT NULL,
    quantity REAL NOT NULL,
    unit_price REAL NOT NULL,
    subtotal REAL NOT NULL
);
CREATE TABLE supplier_payments (
    id TEXT PRIMARY KEY,
    purchase_id TEXT NOT NULL REFERENCES supplier_purchases(id) ON DELETE CASCADE,
    amount REAL NOT NULL,
    method TEXT NOT NULL DEFAULT 'especes',
    created_by_user_id TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE inventory_sessions (
    id TEXT PRIMARY KEY,
    inventory_date TEXT NOT NULL,
    session_type TEXT NOT NULL DEFAULT 'manuel' CHECK (session_type IN ('journalier', 'hebdomadaire', 'mensuel', 'manuel', 'avant_cloture', 'apres_achat', 'controle')),
    status TEXT NOT NULL DEFAULT 'en_cours' CHECK (status IN ('brouillon', 'en_cours', 'a_valider', 'valide', 'annule')),
    notes TEXT,
    created_by_user_id TEXT,
    validated_by_user_id TEXT,
    validated_at TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE inventory_items (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES inventory_sessions(id) ON DELETE CASCADE,
    stock_item_id TEXT NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
    theoretical_quantity REAL NOT NULL,
    counted_quantity REAL,
    reason TEXT,
    adjusted INTEGER NOT NULL DEFAULT 0
, estimated_value_difference REAL);
CREATE TABLE reservations (
    id TEXT PRIMARY KEY,
    client_name TEXT NOT NULL,
    client_phone TEXT,
    reservation_date TEXT NOT NULL,
    reservation_time TEXT NOT NULL,
    guest_count INTEGER NOT NULL DEFAULT 2,
    table_id TEXT REFERENCES restaurant_tables(id) ON DELETE SET NULL,
    zone_id TEXT REFERENCES table_zones(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'en_attente' CHECK (status IN ('en_attente', 'confirmee', 'arrivee', 'assise', 'terminee', 'annulee', 'no_show', 'reportee')),
    notes TEXT,
    deposit_amount REAL NOT NULL DEFAULT 0,
    deposit_paid INTEGER NOT NULL DEFAULT 0,
    deposit_method TEXT,
    deposit_refunded INTEGER NOT NULL DEFAULT 0,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    created_by_user_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
, estimated_duration_minutes INTEGER);
CREATE TABLE reservation_status_history (
    id TEXT PRIMARY KEY,
    reservation_id TEXT NOT NULL REFERENCES reservations(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE update_history (
    id TEXT PRIMARY KEY,
    previous_version TEXT,
    new_version TEXT NOT NULL,
    backup_filename TEXT,
    status TEXT NOT NULL DEFAULT 'installee' CHECK (status IN ('installee', 'echec', 'restauree')),
    installed_at TEXT NOT NULL
);
CREATE TABLE kiosk_devices (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    token TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'disabled', 'blocked')),
    visible_zone_ids TEXT NOT NULL DEFAULT '[]',
    last_seen_at TEXT,
    revoked_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE kiosk_sessions (
    id TEXT PRIMARY KEY,
    kiosk_device_id TEXT NOT NULL REFERENCES kiosk_devices(id) ON DELETE CASCADE,
    order_type TEXT NOT NULL DEFAULT 'dine_in' CHECK (order_type IN ('dine_in', 'takeaway')),
    guest_count INTEGER,
    table_hold_id TEXT,
    waitlist_entry_id TEXT,
    cart_json TEXT,
    idempotency_key TEXT,
    status TEXT NOT NULL DEFAULT 'active' CONSTRAINT "status IN ('active', 'converted', 'expired', 'cancelled')" CHECK (status = 'active' OR status = 'converted' OR status = 'expired' OR status = 'cancelled'),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);
CREATE TABLE table_holds (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    kiosk_device_id TEXT NOT NULL REFERENCES kiosk_devices(id) ON DELETE CASCADE,
    kiosk_session_id TEXT NOT NULL REFERENCES kiosk_sessions(id) ON DELETE CASCADE,
    guest_count INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'active' CONSTRAINT "status IN ('active', 'converted', 'expired', 'cancelled')" CHECK (status = 'active' OR status = 'converted' OR status = 'expired' OR status = 'cancelled'),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);
CREATE TABLE waitlist_entries (
    id TEXT PRIMARY KEY,
    public_number TEXT NOT NULL,
    guest_name TEXT,
    phone TEXT,
    guest_count INTEGER NOT NULL DEFAULT 1,
    preferred_zone_ids TEXT NOT NULL DEFAULT '[]',
    accepted_zone_ids TEXT NOT NULL DEFAULT '[]',
    accessibility_needs TEXT,
    status TEXT NOT NULL DEFAULT 'waiting' CHECK (status IN ('waiting', 'table_expected_soon', 'called', 'table_assigned', 'seated', 'absent', 'cancelled', 'expired')),
    estimated_wait_minutes INTEGER,
    kiosk_device_id TEXT REFERENCES kiosk_devices(id) ON DELETE SET NULL,
    kiosk_session_id TEXT,
    created_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    called_at TEXT,
    expires_at TEXT
);
CREATE TABLE waitlist_status_history (
    id TEXT PRIMARY KEY,
    waitlist_entry_id TEXT NOT NULL REFERENCES waitlist_entries(id) ON DELETE CASCADE,
    from_status TEXT,
    to_status TEXT NOT NULL,
    changed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    reason TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE waitlist_assignments (
    id TEXT PRIMARY KEY,
    waitlist_entry_id TEXT NOT NULL REFERENCES waitlist_entries(id) ON DELETE CASCADE,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    assigned_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'confirmed', 'expired', 'cancelled')),
    created_at TEXT NOT NULL,
    expires_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS "users" (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'gerant', 'chef_cuisine', 'chef_service', 'serveur', 'caissier', 'livreur')),
    username TEXT UNIQUE,
    password_hash TEXT,
    pin_hash TEXT,
    pin_salt TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    failed_pin_attempts INTEGER NOT NULL DEFAULT 0,
    locked_until TEXT,
    created_at TEXT NOT NULL
, recovery_email TEXT, recovery_email_verified_at TEXT);
CREATE TABLE table_services (
    id TEXT PRIMARY KEY,
    table_id TEXT NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active', 'closed')),
    attach_mode TEXT NOT NULL CHECK (attach_mode IN ('code_required', 'staff_approval', 'temporary_qr', 'automatic')),
    join_code TEXT,
    join_attempts INTEGER NOT NULL DEFAULT 0,
    join_locked_until TEXT,
    opened_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    approved_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL,
    activated_at TEXT,
    closed_at TEXT
);
CREATE INDEX idx_orders_status ON orders(status);
CREATE INDEX idx_order_items_order ON order_items(order_id);
CREATE INDEX idx_order_status_history_order ON order_status_history(order_id);
CREATE INDEX idx_payments_order ON payments(order_id);
CREATE INDEX idx_menu_items_category ON menu_items(category_id);
CREATE INDEX idx_daily_menu_date ON daily_menu(menu_date);
CREATE INDEX idx_activity_log_created ON activity_log(created_at);
CREATE INDEX idx_table_sessions_token ON table_sessions(guest_token);
CREATE INDEX idx_restaurant_tables_qr ON restaurant_tables(qr_token);
CREATE INDEX idx_recipe_items_menu_item ON recipe_items(menu_item_id);
CREATE INDEX idx_menu_item_photos_item ON menu_item_photos(menu_item_id);
CREATE INDEX idx_promo_media_active ON promo_media(active);
CREATE INDEX idx_menu_suggestions_source ON menu_suggestions(source_menu_item_id);
CREATE INDEX idx_loss_records_created ON loss_records(created_at);
CREATE INDEX idx_smart_alerts_status ON smart_alerts(status);
CREATE INDEX idx_server_calls_status ON server_call_requests(status);
CREATE INDEX idx_loyalty_tx_customer ON loyalty_transactions(customer_id);
CREATE INDEX idx_feedback_created ON feedback_entries(created_at);
CREATE INDEX idx_display_playlist_items_playlist ON display_playlist_items(playlist_id);
CREATE INDEX idx_delivery_orders_status ON delivery_orders(delivery_status);
CREATE INDEX idx_print_jobs_created ON print_jobs(created_at);
CREATE UNIQUE INDEX idx_connected_devices_ip_ua ON connected_devices(ip_address, user_agent);
CREATE INDEX idx_invoices_order ON invoices(order_id);
CREATE INDEX idx_supplier_purchases_supplier ON supplier_purchases(supplier_id);
CREATE INDEX idx_supplier_purchase_items_purchase ON supplier_purchase_items(purchase_id);
CREATE INDEX idx_inventory_items_session ON inventory_items(session_id);
CREATE INDEX idx_reservations_date ON reservations(reservation_date, reservation_time);
CREATE INDEX idx_reservations_status ON reservations(status);
CREATE INDEX idx_kiosk_sessions_device ON kiosk_sessions(kiosk_device_id);
CREATE INDEX idx_kiosk_sessions_status ON kiosk_sessions(status);
CREATE UNIQUE INDEX idx_table_holds_active_table ON table_holds(table_id) WHERE status = 'active';
CREATE INDEX idx_table_holds_expires ON table_holds(expires_at);
CREATE INDEX idx_table_holds_session ON table_holds(kiosk_session_id);
CREATE INDEX idx_waitlist_entries_status ON waitlist_entries(status);
CREATE INDEX idx_waitlist_entries_created ON waitlist_entries(created_at);
CREATE UNIQUE INDEX idx_waitlist_assign_active_table ON waitlist_assignments(table_id) WHERE status = 'active';
CREATE UNIQUE INDEX idx_waitlist_assign_active_entry ON waitlist_assignments(waitlist_entry_id) WHERE status = 'active';
CREATE UNIQUE INDEX idx_orders_idempotency ON orders(idempotency_key) WHERE idempotency_key IS NOT NULL;
CREATE UNIQUE INDEX idx_payments_idempotency ON payments(idempotency_key) WHERE idempotency_key IS NOT NULL;
CREATE UNIQUE INDEX idx_table_sessions_active_table ON table_sessions(table_id) WHERE status = 'active';
CREATE UNIQUE INDEX idx_day_closures_date ON day_closures(closure_date);
CREATE UNIQUE INDEX idx_table_services_open_table ON table_services(table_id) WHERE status IN ('pending', 'active');
CREATE INDEX idx_table_services_table ON table_services(table_id);
CREATE INDEX idx_connected_devices_seen ON connected_devices(datetime(last_seen_at));
CREATE INDEX idx_payments_created ON payments(created_at);
CREATE INDEX idx_orders_created ON orders(created_at);
CREATE INDEX idx_expenses_created ON expenses(created_at);
CREATE INDEX idx_stock_movements_created ON stock_movements(created_at);
CREATE INDEX idx_menu_item_options_item ON menu_item_options(menu_item_id, sort_order);
CREATE INDEX idx_feedback_order ON feedback_entries(order_id);
CREATE INDEX idx_orders_open_deliveries ON orders(created_at)
  WHERE order_type = 'delivery' AND status NOT IN ('paid', 'cancelled');
CREATE INDEX idx_orders_open_takeaways ON orders(created_at)
  WHERE order_type = 'takeaway' AND status NOT IN ('paid', 'cancelled');
CREATE INDEX idx_orders_table_created ON orders(table_id, created_at);
CREATE INDEX idx_delivery_orders_driver_created ON delivery_orders(driver_id, created_at);
CREATE INDEX idx_orders_open_by_table ON orders(table_id, created_at)
  WHERE status NOT IN ('paid', 'cancelled');
CREATE INDEX idx_delivery_orders_live ON delivery_orders(driver_id, delivery_status)
  WHERE delivery_status NOT IN ('livree', 'echec', 'annulee');
CREATE INDEX idx_delivery_drivers_user ON delivery_drivers(user_id);
CREATE INDEX idx_waitlist_entries_live ON waitlist_entries(created_at)
  WHERE status NOT IN ('seated', 'absent', 'cancelled', 'expired');
