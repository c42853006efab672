/*
 * Inserts screens, playlists, contents and playlist items straight into the database, so tests can
 * start from a known state without going through the routes. Rows refer to each other by id: a
 * playlist and a content must exist before an item joins them.
 */
#pragma once
// Screens, playlists and contents arranged in the database, for the display screens' routes.

#include <string>

#include "support/display_fixture.hpp"

namespace zel::test {

class ScreenFixture : public DisplayFixture {
 protected:
  // Both extra strings must begin with a comma and list the same number of entries, as in ",
  // playlist_id" with ", 'p'". They are spliced in as SQL, so text values need their own quotes.
  void screen(const std::string& id, const std::string& extra_columns = "", const std::string& extra_values = "") {
    sql("INSERT INTO display_screens (id, monitor_name, label, created_at, updated_at" + extra_columns +
            ") VALUES (?, 'HDMI-" + id + "', 'Ecran " + id + "', 't0', 't0'" + extra_values + ")",
        id);
  }
  void playlist(const std::string& id, const std::string& name = "Salle") {
    sql("INSERT INTO display_playlists (id, name, created_at, updated_at) VALUES (?, ?, 't0', 't0')", id, name);
  }
  void content(const std::string& id) {
    sql("INSERT INTO display_contents (id, type, title, created_at, updated_at) VALUES (?, 'text', 'Affiche " + id +
            "', 't0', 't0')",
        id);
  }
  void item(const std::string& id, const std::string& playlist_id, const std::string& content_id, int position) {
    sql("INSERT INTO display_playlist_items (id, playlist_id, content_id, sort_order) VALUES (?, ?, ?, ?)", id,
        playlist_id, content_id, position);
  }
};

}  // namespace zel::test
