#include "store/download.h"

// Placeholder until the background download lands: nothing ever downloads.
DownloadState download_status(uint64_t* done, uint64_t* total) {
  if (done) *done = 0;
  if (total) *total = 0;
  return kDownloadIdle;
}

// Placeholder until the background download lands.
void download_ack() {}

// Placeholder until the background download lands: no archive is unpacked.
int zip_import_folder(const char*) { return 0; }
