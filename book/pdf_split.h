// Where a recorded PDF page may be split between two threads that draw it
// at once, one band each. Glyphs come out of MuPDF's glyph cache the same
// whatever the band, and so do shapes whose edges are all upright; but
// MuPDF clips the edges of a slanted or curved shape, a scaled picture, a
// shading, a tiling and a glyph too large for the cache to the band it
// draws, which can move a pixel on the band's edge. A split row crosses
// none of those.
#pragma once
#include <cstdint>

struct fz_context;
struct fz_display_list;

// Mark in blocked (h flags, zeroed by the caller) the rows of a page
// recorded at its final transform that a band's edge must not cross, and
// set print to a fingerprint of what the list draws where (the same for two
// recordings of one page, whichever context made them). False when MuPDF
// failed reading the list.
bool pdf_split_marks(fz_context* ctx, fz_display_list* list, int h, unsigned char* blocked, uint64_t* print);

constexpr int kPdfBandsMax = 8;

// Cut a page of h rows into at most bands (up to kPdfBandsMax) bands of
// about equal height at unmarked rows (their row above unmarked too), each
// cut the unmarked row nearest its place within a band's half height of it.
// edges gets the first row of each band and then h; returns the number of
// bands, 1 when the page cannot be cut.
int pdf_split_bands(const unsigned char* blocked, int h, int bands, int* edges);
