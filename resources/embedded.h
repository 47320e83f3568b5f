// Data linked into the executable (fonts, pattern lists, images, the seed
// bundle). The table is generated at build time from resources/embed.cmake;
// the bytes live for the whole process and are never freed.
#pragma once
#include <cstddef>
#include <cstdint>

struct EmbeddedResource {
  const char* name;
  const unsigned char* start;
  const unsigned char* end;
};

// The generated table, ended by an entry with a null name.
const EmbeddedResource* embedded_table();

// Bytes of the named resource and its length; null (and 0) when absent.
const unsigned char* embedded_find(const char* name, size_t* length);
