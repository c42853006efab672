-- Digital signage: display contents, playlists of contents and the screens that play them.
CREATE TABLE IF NOT EXISTS display_contents (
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
);

CREATE TABLE IF NOT EXISTS display_playlists (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    loop_mode INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL DEFAULT 'actif' CHECK (status IN ('actif', 'inactif')),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS display_playlist_items (
    id TEXT PRIMARY KEY,
    playlist_id TEXT NOT NULL REFERENCES display_playlists(id) ON DELETE CASCADE,
    content_id TEXT NOT NULL REFERENCES display_contents(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_display_playlist_items_playlist ON display_playlist_items(playlist_id);

CREATE TABLE IF NOT EXISTS display_screens (
    id TEXT PRIMARY KEY,
    monitor_name TEXT NOT NULL,
    label TEXT NOT NULL,
    playlist_id TEXT REFERENCES display_playlists(id) ON DELETE SET NULL,
    status TEXT NOT NULL DEFAULT 'arrete' CHECK (status IN ('arrete', 'diffusion')),
    current_content_id TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
