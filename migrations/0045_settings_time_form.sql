-- The times the program wrote inside the settings documents in the old form that migration 0041
-- rewrote in the columns ("2026-12-15T04:08:20.123456Z") take the new one the same way: the
-- recovery code's creation, and the establishment profile's choice and last update. Only a text
-- of exactly the old form changes. A document that is not JSON is left alone (CASE, so that the
-- JSON functions never read it and fail the start).
UPDATE app_settings SET value = json_set(value, '$.security.recovery_code_created_at', substr(json_extract(value, '$.security.recovery_code_created_at'), 1, 19 + 4 * (substr(json_extract(value, '$.security.recovery_code_created_at'), 21, 6) <> '000000') + 3 * (substr(json_extract(value, '$.security.recovery_code_created_at'), 24, 3) <> '000')) || '+00:00')
  WHERE key = 'app_settings' AND CASE WHEN json_valid(value) THEN json_extract(value, '$.security.recovery_code_created_at') GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z' ELSE 0 END;
UPDATE app_settings SET value = json_set(value, '$.selected_at', substr(json_extract(value, '$.selected_at'), 1, 19 + 4 * (substr(json_extract(value, '$.selected_at'), 21, 6) <> '000000') + 3 * (substr(json_extract(value, '$.selected_at'), 24, 3) <> '000')) || '+00:00')
  WHERE key = 'establishment_profile' AND CASE WHEN json_valid(value) THEN json_extract(value, '$.selected_at') GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z' ELSE 0 END;
UPDATE app_settings SET value = json_set(value, '$.updated_at', substr(json_extract(value, '$.updated_at'), 1, 19 + 4 * (substr(json_extract(value, '$.updated_at'), 21, 6) <> '000000') + 3 * (substr(json_extract(value, '$.updated_at'), 24, 3) <> '000')) || '+00:00')
  WHERE key = 'establishment_profile' AND CASE WHEN json_valid(value) THEN json_extract(value, '$.updated_at') GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9][0-9][0-9][0-9]Z' ELSE 0 END;
