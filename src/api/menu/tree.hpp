#pragma once
// The menu tree: the active categories in menu order, each with all its dishes whatever their
// status, each dish with its options and gallery photos. The public menu read, the guest table
// page and the guest session resume all hand out this one tree.

#include <vector>

#include "api/menu/records.hpp"
#include "common/json_writer.hpp"
#include "db/database.hpp"

namespace zel::api {

struct MenuItemWithDetails {
  MenuItem item;
  std::vector<MenuItemOption> options;
  std::vector<MenuItemPhoto> photos;

  // One flat object: the dish's 18 members, then "options" and "photos".
  void write(JsonWriter& out) const;
};

struct CategoryWithItems {
  MenuCategory category;
  std::vector<MenuItemWithDetails> items;

  // The category's members, then "items".
  void write(JsonWriter& out) const;
};

// Siblings come by ascending sort_order. Reads only. A failed statement or an undecodable
// row throws ApiError (500 with the database's text); nothing of the tree is returned then.
// The statements see one snapshot only when the caller runs them in one read transaction.
std::vector<CategoryWithItems> load_menu(db::Database& db);

// The tree as a JSON array, lists always present ([] when empty).
void write_menu(JsonWriter& out, const std::vector<CategoryWithItems>& menu);

}  // namespace zel::api
