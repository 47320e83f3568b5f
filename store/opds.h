// OPDS feeds to "opds.list": each usable entry of an Atom feed becomes one
// line "<kind>\t<title>\t<url>\n", kind 'E' for an EPUB to fetch or 'C' for
// a sub-catalogue. Plain text search within each entry, no XML tree; a feed
// over 8 MiB is not read. The list lives in the state folder (FOLIVEX_STATE,
// else "/mnt/us/fv/state") and is replaced whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kOpdsFeedMax = 8388608;  // bytes of a feed that is read
constexpr size_t kOpdsTitleMax = 511;     // bytes of a title kept
constexpr size_t kOpdsHrefMax = 1023;     // a longer href drops its entry
constexpr size_t kOpdsUrlMax = 1199;      // a longer URL drops its entry
constexpr size_t kOpdsOriginMax = 255;
constexpr size_t kOpdsTagLook = 2000;     // bytes of a <link> tag looked at
// The longest line the list holds: kind, TAB, title, TAB, url, LF.
constexpr size_t kOpdsLineMax = 1 + 1 + kOpdsTitleMax + 1 + kOpdsUrlMax + 1;
constexpr const char kOpdsListName[] = "opds.list";

// Parse the feed file (device path) into "opds.list"; the lines written, 0
// (the old list left) when the feed cannot be read or is empty or too large.
uint64_t opds_parse(const char* feed_path);
// The same over feed bytes in memory: the list's text (empty for none) and
// its line count.
uint64_t opds_parse_text(std::string_view feed, std::string* list);
// The address relative links resolve against: the feed's own address from
// FV_OPDS_FEED when it holds "://", else the origin an <id> starting with
// "http" names (as https), else the publisher's site.
std::string opds_base_address(std::string_view feed);
// href (entities decoded) made absolute against base: "http..." as it is,
// "//host/x" with base's scheme, "/x" on base's origin, anything else in
// base's folder; "." and ".." folded. Empty when base has no "://".
std::string opds_resolve(std::string_view base, std::string_view href);
