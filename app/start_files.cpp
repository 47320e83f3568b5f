/*
 * Places seed books from the bundled folder into the documents folder once, and ends a payment
 * watch left from an earlier run by handing off to store_watch_stop. bundled_seed lists the
 * bundled folder into a temporary file and reads up to 16 names from it. It skips every name
 * already recorded in bundled.txt. For each remaining name it copies the book unless a file of
 * that name is already in the documents folder, then appends the name to the record. A failed copy
 * is reported and left unrecorded.
 */
#include "app/start_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/unsaved.h"
#include "store/store_script.h"

namespace {

constexpr const char* kBundledList = "/mnt/us/fv/state/bundled.txt";
constexpr const char* kBundledFolder = "/mnt/us/fv/bundled";
constexpr const char* kBundledListing = "/tmp/fv-bundled.txt";
constexpr const char* kDocumentsFolder = "/mnt/us/documents";
constexpr int kBundledMaxNames = 16;
constexpr size_t kBundledListMax = 8192;

// Matches whole lines only, trailing whitespace trimmed, so a list of "a.epub\nb.epub" holds
// "b.epub" but not "b".
bool line_listed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    size_t nl = list.find('\n');
    std::string_view line = read_lines_trim_end(list.substr(0, nl));
    if (line == name) return true;
    if (nl == std::string_view::npos) break;
    list.remove_prefix(nl + 1);
  }
  return false;
}

void copy_failed(const char* name, int err) {
  // An error code of 0 would print as no error, so EIO is used and the message and notice always
  // name a failure.
  if (err == 0) err = EIO;
  std::fprintf(stderr, "folivex: could not copy \"%s\" into the documents folder: %s\n", name, std::strerror(err));
  unsaved_notice_install_failed(err);
}

}  // namespace

void bundled_seed() {
  if (list_dir_to_file(kBundledFolder, kBundledListing) <= 0) return;
  char names[kBundledMaxNames][kReadLineSize];
  int count = read_lines(kBundledListing, names, kBundledMaxNames, 0);
  if (count == 0) return;

  std::string done;
  if (FileHandle f{fs_fopen(kBundledList, "rb")}) {
    done.resize(kBundledListMax);
    done.resize(std::fread(done.data(), 1, kBundledListMax, f.get()));
  }
  FileHandle out(fs_fopen(kBundledList, "ab"));
  if (!out) return;  // without a record every start would bring books back
  for (int i = 0; i < count; i++) {
    std::string_view name = names[i];
    if (line_listed(done, name)) continue;
    std::string target = std::string(kDocumentsFolder) + "/" + names[i];
    // A file already at the target is recorded without copying, so a same-named file in the
    // documents folder is never overwritten.
    bool record = fs_access(target.c_str(), F_OK) == 0;
    if (!record) {
      std::string source = std::string(kBundledFolder) + "/" + names[i];
      record = copy_file(source.c_str(), target.c_str());
      // Not recorded, so tried again at the next start; the reader hears why.
      if (!record) copy_failed(names[i], errno);
    }
    if (record) {
      std::fprintf(out.get(), "%s\n", names[i]);
      std::fflush(out.get());
    }
  }
}

void watch_stop() { store_watch_stop(); }
