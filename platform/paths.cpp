// Placeholder until the path mapping lands: fs_open opens the path as given.
#include "platform/paths.h"

#include <fcntl.h>

int fs_open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
