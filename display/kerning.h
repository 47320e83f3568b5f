// Pair kerning read straight from a font's own tables: the GPOS 'kern'
// feature (pair adjustment lookups, formats 1 and 2, also when wrapped in
// Extension lookups) or, for fonts without one, the legacy 'kern' table
// (format 0). stb_truetype skips Extension-wrapped pairs, which is where
// many current fonts keep all their kerning. The table only indexes the
// font bytes, which must outlive it; every read is bounds-checked, so a
// damaged font gives wrong numbers at worst.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kKerningMaxSubtables = 256;  // pair subtables kept per font

struct KerningTable {
  const uint8_t* data;
  size_t length;
  uint32_t kern_table;  // offset of the legacy table, 0 when none
  int subtable_count;   // GPOS pair subtables, in lookup order
  uint32_t subtables[kKerningMaxSubtables];  // absolute offsets
  uint16_t lookup_of[kKerningMaxSubtables];  // which lookup each belongs to
};

// Index the kerning of the font starting at font_offset inside data.
// False when the font has neither GPOS pair kerning nor a 'kern' table (the
// table is then empty and answers 0).
bool kerning_open(KerningTable* table, const uint8_t* data, size_t length, size_t font_offset);
bool kerning_present(const KerningTable& table);
// Horizontal adjustment in font units between glyphs g1 and g2 (negative
// brings them closer): the first applicable subtable of each lookup counts,
// and the lookups add up, as a shaper applies them.
int kerning_pair(const KerningTable& table, int g1, int g2);
