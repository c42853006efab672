-- Dashboard layouts are no longer stored in their own table.
DROP TABLE IF EXISTS dashboard_layouts;
