-- Digital menu: thumbnails of dish photos, allergens and nutrition information.
ALTER TABLE menu_items ADD COLUMN thumbnail_path TEXT;
ALTER TABLE menu_items ADD COLUMN allergens TEXT;
ALTER TABLE menu_items ADD COLUMN nutrition_info TEXT;
ALTER TABLE menu_item_photos ADD COLUMN thumbnail_path TEXT;
