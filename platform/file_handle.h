// Owning holders for FILE* streams and directory handles: closed when the
// holder goes out of scope, so every early return closes what it opened.
// A writer that must see the result of fclose (the atomic write) releases
// the stream and closes it itself.
#pragma once
#include <cstdio>
#include <dirent.h>
#include <memory>

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;
using DirHandle = std::unique_ptr<DIR, DirCloser>;
