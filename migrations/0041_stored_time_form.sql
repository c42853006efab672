-- Stored instants were written as "2026-12-15T04:08:20.123456Z"; they are now written to the
-- second, with a fraction of 3 or 6 digits only when it is not zero, and "+00:00"
-- ("2026-12-15T04:08:20+00:00", "...:20.500+00:00", "...:20.123456+00:00"). Rewriting the old
-- texts keeps every comparison of stored times, old and new, in the order of time. Only texts of
-- exactly the old form change; the fraction keeps 19, 23 or 26 characters of the old text.
UPDATE restaurants SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE app_settings SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE restaurant_tables SET opened_at = substr(opened_at, 1, 19 + 4 * (substr(opened_at, 21, 6) <> '000000') + 3 * (substr(opened_at, 24, 3) <> '000')) || '+00:00'
  WHERE opened_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE restaurant_tables SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_sessions SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_sessions SET expires_at = substr(expires_at, 1, 19 + 4 * (substr(expires_at, 21, 6) <> '000000') + 3 * (substr(expires_at, 24, 3) <> '000')) || '+00:00'
  WHERE expires_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_sessions SET resume_locked_until = substr(resume_locked_until, 1, 19 + 4 * (substr(resume_locked_until, 21, 6) <> '000000') + 3 * (substr(resume_locked_until, 24, 3) <> '000')) || '+00:00'
  WHERE resume_locked_until GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE menu_items SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE orders SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE orders SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE order_items SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE order_status_history SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE payments SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE payments SET voided_at = substr(voided_at, 1, 19 + 4 * (substr(voided_at, 21, 6) <> '000000') + 3 * (substr(voided_at, 24, 3) <> '000')) || '+00:00'
  WHERE voided_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE expenses SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE stock_items SET entry_date = substr(entry_date, 1, 19 + 4 * (substr(entry_date, 21, 6) <> '000000') + 3 * (substr(entry_date, 24, 3) <> '000')) || '+00:00'
  WHERE entry_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE stock_items SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE stock_movements SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE cash_sessions SET opened_at = substr(opened_at, 1, 19 + 4 * (substr(opened_at, 21, 6) <> '000000') + 3 * (substr(opened_at, 24, 3) <> '000')) || '+00:00'
  WHERE opened_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE cash_sessions SET closed_at = substr(closed_at, 1, 19 + 4 * (substr(closed_at, 21, 6) <> '000000') + 3 * (substr(closed_at, 24, 3) <> '000')) || '+00:00'
  WHERE closed_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE day_closures SET closed_at = substr(closed_at, 1, 19 + 4 * (substr(closed_at, 21, 6) <> '000000') + 3 * (substr(closed_at, 24, 3) <> '000')) || '+00:00'
  WHERE closed_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE activity_log SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE backups SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE connected_devices SET connected_at = substr(connected_at, 1, 19 + 4 * (substr(connected_at, 21, 6) <> '000000') + 3 * (substr(connected_at, 24, 3) <> '000')) || '+00:00'
  WHERE connected_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE connected_devices SET last_seen_at = substr(last_seen_at, 1, 19 + 4 * (substr(last_seen_at, 21, 6) <> '000000') + 3 * (substr(last_seen_at, 24, 3) <> '000')) || '+00:00'
  WHERE last_seen_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE connected_devices SET offline_notified_at = substr(offline_notified_at, 1, 19 + 4 * (substr(offline_notified_at, 21, 6) <> '000000') + 3 * (substr(offline_notified_at, 24, 3) <> '000')) || '+00:00'
  WHERE offline_notified_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE promo_media SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE menu_suggestions SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE loss_records SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE smart_alerts SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE smart_alerts SET resolved_at = substr(resolved_at, 1, 19 + 4 * (substr(resolved_at, 21, 6) <> '000000') + 3 * (substr(resolved_at, 24, 3) <> '000')) || '+00:00'
  WHERE resolved_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE server_call_requests SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE server_call_requests SET resolved_at = substr(resolved_at, 1, 19 + 4 * (substr(resolved_at, 21, 6) <> '000000') + 3 * (substr(resolved_at, 24, 3) <> '000')) || '+00:00'
  WHERE resolved_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE server_call_requests SET escalated_at = substr(escalated_at, 1, 19 + 4 * (substr(escalated_at, 21, 6) <> '000000') + 3 * (substr(escalated_at, 24, 3) <> '000')) || '+00:00'
  WHERE escalated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE loyalty_customers SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE loyalty_transactions SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE feedback_entries SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_contents SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_contents SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_playlists SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_playlists SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_screens SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE display_screens SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_zones SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_drivers SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_drivers SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_customers SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_customers SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_orders SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_orders SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_status_history SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE delivery_cash_settlements SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE takeaway_orders SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE printers SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE printers SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE print_jobs SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE invoices SET issue_date = substr(issue_date, 1, 19 + 4 * (substr(issue_date, 21, 6) <> '000000') + 3 * (substr(issue_date, 24, 3) <> '000')) || '+00:00'
  WHERE issue_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE invoices SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE invoices SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE suppliers SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE suppliers SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE supplier_purchases SET purchase_date = substr(purchase_date, 1, 19 + 4 * (substr(purchase_date, 21, 6) <> '000000') + 3 * (substr(purchase_date, 24, 3) <> '000')) || '+00:00'
  WHERE purchase_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE supplier_purchases SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE supplier_payments SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE inventory_sessions SET inventory_date = substr(inventory_date, 1, 19 + 4 * (substr(inventory_date, 21, 6) <> '000000') + 3 * (substr(inventory_date, 24, 3) <> '000')) || '+00:00'
  WHERE inventory_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE inventory_sessions SET validated_at = substr(validated_at, 1, 19 + 4 * (substr(validated_at, 21, 6) <> '000000') + 3 * (substr(validated_at, 24, 3) <> '000')) || '+00:00'
  WHERE validated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE inventory_sessions SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE reservations SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE reservations SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE reservation_status_history SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE update_history SET installed_at = substr(installed_at, 1, 19 + 4 * (substr(installed_at, 21, 6) <> '000000') + 3 * (substr(installed_at, 24, 3) <> '000')) || '+00:00'
  WHERE installed_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_devices SET last_seen_at = substr(last_seen_at, 1, 19 + 4 * (substr(last_seen_at, 21, 6) <> '000000') + 3 * (substr(last_seen_at, 24, 3) <> '000')) || '+00:00'
  WHERE last_seen_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_devices SET revoked_at = substr(revoked_at, 1, 19 + 4 * (substr(revoked_at, 21, 6) <> '000000') + 3 * (substr(revoked_at, 24, 3) <> '000')) || '+00:00'
  WHERE revoked_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_devices SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_devices SET updated_at = substr(updated_at, 1, 19 + 4 * (substr(updated_at, 21, 6) <> '000000') + 3 * (substr(updated_at, 24, 3) <> '000')) || '+00:00'
  WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_sessions SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE kiosk_sessions SET expires_at = substr(expires_at, 1, 19 + 4 * (substr(expires_at, 21, 6) <> '000000') + 3 * (substr(expires_at, 24, 3) <> '000')) || '+00:00'
  WHERE expires_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_holds SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_holds SET expires_at = substr(expires_at, 1, 19 + 4 * (substr(expires_at, 21, 6) <> '000000') + 3 * (substr(expires_at, 24, 3) <> '000')) || '+00:00'
  WHERE expires_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_entries SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_entries SET called_at = substr(called_at, 1, 19 + 4 * (substr(called_at, 21, 6) <> '000000') + 3 * (substr(called_at, 24, 3) <> '000')) || '+00:00'
  WHERE called_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_entries SET expires_at = substr(expires_at, 1, 19 + 4 * (substr(expires_at, 21, 6) <> '000000') + 3 * (substr(expires_at, 24, 3) <> '000')) || '+00:00'
  WHERE expires_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_status_history SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_assignments SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE waitlist_assignments SET expires_at = substr(expires_at, 1, 19 + 4 * (substr(expires_at, 21, 6) <> '000000') + 3 * (substr(expires_at, 24, 3) <> '000')) || '+00:00'
  WHERE expires_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE users SET locked_until = substr(locked_until, 1, 19 + 4 * (substr(locked_until, 21, 6) <> '000000') + 3 * (substr(locked_until, 24, 3) <> '000')) || '+00:00'
  WHERE locked_until GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE users SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE users SET recovery_email_verified_at = substr(recovery_email_verified_at, 1, 19 + 4 * (substr(recovery_email_verified_at, 21, 6) <> '000000') + 3 * (substr(recovery_email_verified_at, 24, 3) <> '000')) || '+00:00'
  WHERE recovery_email_verified_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_services SET join_locked_until = substr(join_locked_until, 1, 19 + 4 * (substr(join_locked_until, 21, 6) <> '000000') + 3 * (substr(join_locked_until, 24, 3) <> '000')) || '+00:00'
  WHERE join_locked_until GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_services SET created_at = substr(created_at, 1, 19 + 4 * (substr(created_at, 21, 6) <> '000000') + 3 * (substr(created_at, 24, 3) <> '000')) || '+00:00'
  WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_services SET activated_at = substr(activated_at, 1, 19 + 4 * (substr(activated_at, 21, 6) <> '000000') + 3 * (substr(activated_at, 24, 3) <> '000')) || '+00:00'
  WHERE activated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
UPDATE table_services SET closed_at = substr(closed_at, 1, 19 + 4 * (substr(closed_at, 21, 6) <> '000000') + 3 * (substr(closed_at, 24, 3) <> '000')) || '+00:00'
  WHERE closed_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z';
