// The lists of the settings areas whose rows are a table of actions, some
// of which this edition hides: the row texts are built afresh from the
// state in force every time the list is shown.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "ui/list_menu.h"

constexpr size_t kSettingsRowSize = 256;

// A row of such a table: its item, its text (a label that adds a state ends
// in ": "), and whether this edition lists it.
template <typename Item>
struct SettingsRow {
  Item item;
  const char* label;
  bool listed;
};

// The items rows lists in this edition, in table order, at most capacity of
// them; their count.
template <typename Item, size_t N>
size_t settings_menu_listed(const SettingsRow<Item> (&rows)[N], Item* items, size_t capacity) {
  size_t count = 0;
  for (const SettingsRow<Item>& row : rows)
    if (row.listed && count < capacity) items[count++] = row.item;
  return count;
}

// Shows title with a label and value row for each of items (count of
// them), its text from label(item, out, kSettingsRowSize); true with *chosen
// set when a row was chosen, false for Back. page is the list menu's (see
// ui_list_menu).
template <typename Item>
bool settings_menu_choose(const char* title, const Item* items, size_t count,
                          const char* (*label)(Item, char*, size_t), Item* chosen, size_t* page = nullptr) {
  std::vector<std::array<char, kSettingsRowSize>> texts(count);
  std::vector<const char*> rows(count);
  for (size_t i = 0; i < count; i++) rows[i] = label(items[i], texts[i].data(), kSettingsRowSize);
  OptionalIndex picked = ui_list_menu_texts(title, rows.data(), count, page, kListRowsLabelValue);
  if (!picked.present) return false;
  *chosen = items[picked.index];
  return true;
}
