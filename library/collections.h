// Collections: the user's own named shelves, kept in
// "/mnt/us/fv/state/collections.tsv". A collection's index in its table is
// its identity (memberships and the view's Collection filter refer to it);
// a membership names a book by its file name, like the reading records, so it
// survives moving the file. At most 32 collections of 47 bytes and 3000
// memberships. The file names collections, not indexes: "C" TAB name lines
// first, then "M" TAB collection name TAB file name lines, resolved by name
// when read (the first collection of a name wins). Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint64_t kCollectionsMax = 32;
constexpr size_t kCollectionNameSize = 48;  // 47 bytes and the NUL
constexpr uint64_t kCollectionMembersMax = 3000;
constexpr size_t kCollectionBookSize = 200;  // 199 bytes and the NUL
constexpr size_t kCollectionsLineSize = 400;
constexpr size_t kCollectionsReadLineSize = 512;

struct Collection {
  char name[kCollectionNameSize];
};

struct CollectionMember {
  uint8_t collection;  // index into the Collection table
  char book[kCollectionBookSize];
};

// Empty both tables and load "collections.tsv" (once, at start-up, after
// library_read).
void collections_read();
// Write both tables through "collections.tsv.tmp"; the old file stays when
// that fails. Lines whose names hold a TAB, CR or LF are left out.
void collections_write();
// Whether some membership has that collection and a book name equal to name
// (length bytes, cut to 199).
bool collections_has_member(uint64_t collection, const char* name, size_t length);
// The name of collection index; null when there is no such collection.
const char* collections_name(uint64_t collection);
uint64_t collections_count();
uint64_t collections_member_count();
const CollectionMember* collections_members();

// Editing, for the Library menu and the book sheet; each returns whether the
// tables changed (the caller then writes the file).
//
// Append a collection. The name is cut to 47 bytes at a character boundary
// and trimmed of spaces at both ends (the file loses trailing spaces);
// refused when empty, holding a TAB, CR or LF, already the name of a
// collection, or when 32 exist.
bool collections_create(std::string_view name);
// Rename collection index under the same rules; a name equal to any
// collection's name (its own included) is refused.
bool collections_rename(uint64_t collection, std::string_view name);
// Remove collection index and its memberships; later collections move up
// and their memberships follow them.
bool collections_delete(uint64_t collection);
// Add book (cut to 199 bytes) to collection, unless it is already in it or
// 3000 memberships exist.
bool collections_add_member(uint64_t collection, std::string_view book);
// Remove book's membership of collection.
bool collections_remove_member(uint64_t collection, std::string_view book);
// Empty both tables (tests).
void collections_reset();
