// Owning holders for FILE* streams, directory handles and malloc'd blocks:
// closed or freed when the holder goes out of scope, so every early return
// releases what it took.
// A writer that must see the result of fclose (the atomic write) releases
// the stream and closes it itself.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;
using DirHandle = std::unique_ptr<DIR, DirCloser>;
