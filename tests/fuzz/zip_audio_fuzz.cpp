// Audiobook unpacking over arbitrary archive bytes: whatever the archive
// says, only flat regular files appear, all inside the target folder, and a
// failure leaves none.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/zip_audio.h"

namespace {

std::string g_root;

void remove_tree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    std::string p = path + "/" + e->d_name;
    struct stat st;
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      remove_tree(p);
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/folivex-zipfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_root = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  remove_tree(g_root);
  std::string archive = g_root + "/in.zip";
  std::string folder = g_root + "/out";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  mkdir(folder.c_str(), 0755);
  int count = zip_extract_audio(archive.c_str(), folder.c_str());
  // The root holds only the archive and the folder; the folder only regular
  // files with names that fit, none at all after a failure.
  int files = 0;
  DIR* d = opendir(g_root.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "in.zip" && name != "out") __builtin_trap();
  }
  closedir(d);
  d = opendir(folder.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) __builtin_trap();
    if (name.size() > kZipAudioOutputMax + 6) __builtin_trap();  // with " (999)"
    files++;
  }
  closedir(d);
  if (count > files || (count < 0 && files > 0)) __builtin_trap();
  return 0;
}
