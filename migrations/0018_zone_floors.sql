-- Zones belong to a floor of the building.
ALTER TABLE table_zones ADD COLUMN floor_level INTEGER NOT NULL DEFAULT 0;
ALTER TABLE table_zones ADD COLUMN floor_label TEXT NOT NULL DEFAULT 'Rez-de-chaussee';
