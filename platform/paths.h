// Device paths ("/mnt/us/...", "/tmp/...") mapped onto the data folder and
// its "tmp" subfolder, and the file wrappers every module uses. The roots are
// set once before any thread starts. A mapped path that does not fit its
// buffer fails the call (never a truncated path).
#pragma once
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

constexpr int kPathRootMax = 1023;
constexpr int kMappedPathMax = 4200;

// Also forgets a documents root.
void fs_set_roots(const char* data_root, const char* tmp_root);
// The user's own documents folder (a host path; null or empty: none):
// "/mnt/us/documents" and every path under it then map onto it, while the
// data root is set. Set after fs_set_roots.
void fs_set_documents_root(const char* documents_root);
// The mapped path formatted into buffer, or path itself when not mapped;
// null when the mapped path does not fit in capacity.
const char* fs_map_path(const char* path, char* buffer, size_t capacity);
// A path of the host (from the command line, a dialog or a drop) that the
// mapping must leave alone: one under the host's own /tmp or /mnt/us is
// written as "/./tmp/..." so it names the same file but is never remapped.
// Returns path itself when nothing needs escaping, buffer when escaped, and
// null when the escaped path does not fit.
const char* fs_host_path(const char* path, char* buffer, size_t capacity);

// Streams and descriptors are opened close-on-exec.
FILE* fs_fopen(const char* path, const char* mode);
int fs_access(const char* path, int mode);
int fs_remove(const char* path);
int fs_unlink(const char* path);
int fs_rename(const char* from, const char* to);  // replaces the target
// A rename that never replaces: -1 with errno EEXIST when the target exists
// (checked and moved in one step), EXDEV across filesystems.
int fs_rename_noreplace(const char* from, const char* to);
DIR* fs_opendir(const char* path);
int fs_stat(const char* path, struct stat* st);
int fs_stat_alt(const char* path, struct stat* st);
int fs_mkdir(const char* path, int mode);
int fs_open(const char* path, int flags, int mode);
// Exactly size bytes of an open file from byte position on; false when the
// seek fails or the file ends first.
bool file_read_at(FILE* file, uint64_t position, void* buffer, size_t size);

enum FileReadResult : int {
  kFileReadTooLarge = -1,
  kFileReadFailed = 0,  // missing, not a regular file, or a read error
  kFileReadOk = 1,
};
// A regular file read into a new buffer with one NUL after its *size bytes.
// file_read_whole refuses a file longer than max_bytes; file_read_head reads
// at most its first max_bytes. Opened non-blocking, so a FIFO cannot hang it.
FileReadResult file_read_whole(const char* path, uint64_t max_bytes, std::unique_ptr<uint8_t[]>* out,
                               size_t* size);
FileReadResult file_read_head(const char* path, uint64_t max_bytes, std::unique_ptr<uint8_t[]>* out,
                              size_t* size);

// The part of path after its last '/' (path itself when it has none).
const char* path_file_name(const char* path);
// Bytes of path before its last '/' (all of it when it has none): the
// folder's length. The first form reads up to the NUL.
size_t path_folder_length(const char* path);
size_t path_folder_length(const char* path, size_t length);
int64_t file_size(const char* path);   // bytes, -1 when the status cannot be read
int64_t file_mtime(const char* path);  // seconds since the epoch, -1 on failure
int disk_space_mb(const char* path, int64_t* total_mb, int64_t* free_mb);
// Seconds since the epoch; kTestEpoch plus the fake clock's seconds while the
// test platform is on.
int64_t time_now();
constexpr int64_t kTestEpoch = 1700000000;
bool copy_file(const char* source, const char* target);
// Both files can be read and hold the same bytes.
bool file_same_bytes(const char* a, const char* b);

// A new file or folder never replaces what the reader has: take(target)
// is tried on "folder/name", then "folder/stem (2).ext" .. "stem (999).ext"
// (ext from the last '.', kept whole for a folder when is_folder), moving on
// only while take fails with EEXIST; take returns 0 when it took the name
// (a no-replace rename, an O_EXCL create, a mkdir). The name taken is left
// in target. False when none could be taken or a path does not fit.
constexpr int kFreeNameMaxNumber = 999;
bool path_take_free_name(const char* folder, const char* name, bool is_folder, char* target, size_t capacity,
                         int (*take)(const char* target, void* context), void* context);
int list_dir_to_file(const char* folder, const char* output_path);
const char* str_casestr(const char* haystack, const char* needle);
// strcmp with ASCII letters folded to lower case (other bytes as they are).
int str_casecmp_ascii(const char* a, const char* b);
// Names in the order a person numbered them: runs of digits compare by their
// value ("2" before "10"; leading zeros do not count), other bytes as they
// are, or with ASCII letters folded when fold_ascii. 0 for names that are
// equal in that order ("01" and "1").
int str_natural_compare(const char* a, const char* b, bool fold_ascii);
