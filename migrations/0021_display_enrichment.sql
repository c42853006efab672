-- Screen orientation, resolution and pause; text variants, fonts and media fitting of
-- contents; where each promotional medium is shown.
ALTER TABLE display_screens ADD COLUMN orientation TEXT NOT NULL DEFAULT 'paysage' CHECK (orientation IN ('paysage', 'portrait'));
ALTER TABLE display_screens ADD COLUMN resolution_preset TEXT NOT NULL DEFAULT 'fhd' CHECK (resolution_preset IN ('hd', 'fhd', 'qhd', 'uhd4k', 'personnalise'));
ALTER TABLE display_screens ADD COLUMN paused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE display_contents ADD COLUMN text_variant TEXT NOT NULL DEFAULT 'standard' CHECK (text_variant IN ('standard', 'horloge', 'bandeau'));
ALTER TABLE display_contents ADD COLUMN text_font TEXT NOT NULL DEFAULT 'system' CHECK (text_font IN ('system', 'serif', 'mono', 'display'));
ALTER TABLE display_contents ADD COLUMN fit_mode TEXT NOT NULL DEFAULT 'cover' CHECK (fit_mode IN ('cover', 'contain', 'remplir'));
ALTER TABLE promo_media ADD COLUMN placement TEXT NOT NULL DEFAULT 'both' CHECK (placement IN ('client', 'kiosk', 'both'));
