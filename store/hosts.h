// The network names the program knows, in one place: the five hosts its own
// background downloads may reach (the maker's catalogue host, its store host
// with and without "www", the outside publisher's site and media hosts), the
// maker's store and payment origins, and the publisher's source key and
// display name in the free-title catalogue. Nothing here is configurable.
#pragma once
#include <cstddef>

// The maker's service: the free-title list, the store (and its bug reports).
constexpr const char kCatalogHost[] = "catalog.velloran.example";
constexpr const char kStoreHost[] = "velloran.example";
constexpr const char kStoreHostWww[] = "www.velloran.example";
// The outside publisher of free titles: its site (also the host of the
// default OPDS feed) and the media host that serves the files.
constexpr const char kPublisherSiteHost[] = "www.gutenberg.org";
constexpr const char kPublisherMediaHost[] = "aleph.gutenberg.org";

// Every host a background download may reach, redirects included.
constexpr size_t kDownloadHostCount = 5;
constexpr const char* const kDownloadHosts[kDownloadHostCount] = {
    kCatalogHost, kStoreHost, kStoreHostWww, kPublisherSiteHost, kPublisherMediaHost,
};

// Origins: "https://" and the host, no path and no trailing '/'.
constexpr const char kStoreOrigin[] = "https://velloran.example";
constexpr const char kPublisherSiteOrigin[] = "https://www.gutenberg.org";
// The payment service is reached by the store script only, never by a
// download: it is not among the download hosts.
constexpr const char kPaymentOrigin[] = "https://pay.velloran.example";
// A checkout link that starts with this names a payment service invoice.
constexpr const char kPaymentInvoicePrefix[] = "https://pay.velloran.example/i/";
// Where the maker's bug-report service takes its JSON bodies.
constexpr const char kBugReportUrl[] = "https://velloran.example/api/bug";
// The free-title list on the catalogue host.
constexpr const char kCatalogUpdateUrl[] = "https://catalog.velloran.example/catalog/free.tsv";

// The seller named at checkout and the address of its terms page.
constexpr const char kSellerName[] = "Velloran";
constexpr const char kTermsAddress[] = "velloran.example/terms";

// The free-title catalogue's source keys and how the screens name them.
constexpr const char kPublisherSourceKey[] = "gutenberg";
constexpr const char kPublisherDisplayName[] = "Project Gutenberg";
constexpr const char kMakerSourceKey[] = "velloran";
constexpr const char kMakerDisplayName[] = "Velloran";
