// The lists of the settings areas whose rows are a table of actions, some
// of which this edition hides: the row texts are built afresh from the
// state in force every time the list is shown.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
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
// The rows are written again after every event the waits handled, so a
// state the desktop changes meanwhile (its theme) shows at once.
template <typename Item>
bool settings_menu_choose(const char* title, const Item* items, size_t count,
                          const char* (*label)(Item, char*, size_t), Item* chosen, size_t* page = nullptr) {
  struct Rows {
    const Item* items;
    const char* (*label)(Item, char*, size_t);
    std::vector<std::array<char, kSettingsRowSize>> texts;
    std::vector<ListMenuItem> rows;
    void write() {
      for (size_t i = 0; i < rows.size(); i++) {
        const char* text = label(items[i], texts[i].data(), kSettingsRowSize);
        rows[i] = {text, text ? std::strlen(text) : 0};
      }
    }
  } rows{items, label, std::vector<std::array<char, kSettingsRowSize>>(count), std::vector<ListMenuItem>(count)};
  rows.write();
  const ListMenuRefresh refresh{[](void* context) { static_cast<Rows*>(context)->write(); }, &rows};
  OptionalIndex picked = ui_list_menu(title, rows.rows.data(), count, page, kListRowsLabelValue, &refresh);
  if (!picked.present) return false;
  *chosen = items[picked.index];
  return true;
}
