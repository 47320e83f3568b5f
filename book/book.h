// The one open book: its word stream (a flat array of 32-byte Word entries
// that layout, drawing, selection, notes and search index by position), its
// metadata and the book core's error text. At most 2,000,000 words; the array
// starts at 4096 entries and doubles. Word texts and the tables are owned here
// and stay valid until the next book_open. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct BookZip;

enum WordStyle : uint32_t {
  kWordRegular = 0,
  kWordItalic = 1,
  kWordBold = 2,
  kWordHeading = 3,
  kWordImage = 4,
};

// Table rows are laid out as rows: never spread, their cells apart by a
// fixed gap wider than a space.
enum WordTableMark : uint8_t {
  kTableNone = 0,
  kTableRow = 1,        // a word of a table row
  kTableCellStart = 2,  // the first word of a cell after the row's first: a cell gap before it
};
constexpr uint8_t kWordIndentMax = 255;

enum BreakKind : uint32_t {
  kBreakNone = 0,
  kBreakParagraph = 1,
  kBreakChapter = 2,  // first word of a spine document
  kBreakLine = 3,     // a new line (pre text, or after a br), without a paragraph gap
};

struct Word {
  char* text;  // NUL-terminated UTF-8; an image word is 0x01 + its path in the archive
  uint32_t style;            // WordStyle
  uint32_t break_before;     // BreakKind
  uint32_t no_space_before;  // 1 when glued to the previous word (never with a break)
  uint32_t link;             // 1-based index into the link table, 0 outside links
  uint8_t superscript;       // 1 inside a sup element
  uint8_t table_cell;        // WordTableMark: inside a table row, or opening a row's later cell
  uint8_t preformatted;      // 1 inside a pre element: never hyphenated, its lines never justified
  uint8_t indent;            // space widths kept before the word (no-break spaces, pre spaces): a line's indent
                             // when it starts a line, else added to its gap; at most kWordIndentMax
  uint32_t list_number;      // ordered-list item number on the item's first word, else 0
};
static_assert(sizeof(Word) == 32, "a Word is 32 bytes");

constexpr uint64_t kBookMaxWords = 2000000;
constexpr uint64_t kBookFirstWordCapacity = 4096;
// The room book_prepare makes: a long novel's words.
constexpr uint64_t kBookPreparedWords = 131072;
constexpr size_t kBookTitleSize = 512;
constexpr size_t kBookAuthorSize = 256;
constexpr size_t kBookLanguageSize = 16;
constexpr size_t kBookErrorSize = 512;
constexpr char kImageWordMark = '\x01';
constexpr char kBookWordLimitText[] = "Book exceeds 2M words";

// Metadata of the open book, module-wide texts.
struct BookMeta {
  char language[kBookLanguageSize];  // "en", "fi", the package's language, or empty
  char last_error[kBookErrorSize];
  char title[kBookTitleSize];
  char author[kBookAuthorSize];
};

// Parser state that book_add_word reads and the XHTML reader writes.
struct BookParseState {
  uint32_t glue;                 // 1 right after a word, 0 after white space
  uint32_t current_link;         // 1-based link index of the open a element, 0 none
  uint32_t superscript;          // 1 inside sup
  uint32_t preformatted;         // 1 inside pre
  uint32_t pending_list_number;  // lands on the next word only
  uint32_t table_row;            // 1 inside a table row
  uint32_t pending_cell_start;   // lands on the next word only: it opens a later cell
  uint32_t pending_indent;       // lands on the next word only: the space widths kept before it
};

// Open any supported file as the current book: 1 opened, 0 failed (the reason
// in book_last_error, the word count 0). Drops the previous book first.
int book_open(const char* path);
// Drop the open book and every table of it (book_open does this first).
void book_close();
// While nothing is in the word stream: make room for words entries and the
// first block of word texts, and touch them, so the next open does not fault
// them in page by page (about a tenth of a novel's first open). Both are kept
// for every later book anyway. Does nothing while a stream is loaded.
void book_prepare(uint64_t words);

// Append one word (length bytes of text, copied). 0 when the book is full
// ("Book exceeds 2M words") or memory ran out (no text).
int book_add_word(const char* text, size_t length, uint32_t style, uint32_t break_before);

// Store text as the book core's error (cut to 511 bytes) and print it as
// "folivex: <text>" on standard error.
void book_set_error(const char* text);
// Whether book_set_error also prints (on by default; fuzzing turns it off).
void book_set_error_echo(bool on);

const char* book_language();
const char* book_last_error();
const char* book_title();
const char* book_author();
uint64_t book_word_count();
// Changes whenever the word stream is dropped (another book, or none): with
// the word count it tells whether something derived from the words is
// still current.
uint64_t book_generation();
const Word* book_words();  // the first word; null before any book has been read
// Bytes that may be read from the start of any word text, however short it
// is (those after its NUL have no meaning): a short text is then taken in
// whole machine words, without a byte-by-byte search for its end.
constexpr size_t kBookTextReadable = 16;
uint32_t book_is_fixed_layout();
int32_t book_fixed_page_count();

// The open book's archive, kept for image words and covers; null when the
// open book is not an EPUB.
const BookZip* book_archive();
// The archive slot itself, for re-opening it without re-reading the book.
BookZip* book_archive_slot();

// Writable state for the readers inside the book core.
BookMeta* book_meta();
BookParseState* book_parse_state();
void book_set_fixed_layout(uint32_t flag);

// Copy at most cap - 1 bytes of src (length bytes) into out, never splitting
// a UTF-8 sequence; always NUL-terminated. Returns the bytes copied.
size_t book_copy_text(char* out, size_t cap, const char* src, size_t length);
// The length of the longest prefix of text[0..length) of at most max_bytes
// that does not end inside a UTF-8 sequence.
size_t book_utf8_cut(const char* text, size_t length, size_t max_bytes);

// The language of a finished word stream from its own words (the package's
// language stays where the text does not decide). Part of book_open.
void book_detect_language();
