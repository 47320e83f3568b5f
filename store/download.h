// The one background HTTPS download at a time, and unpacking ZIP archives
// dropped into the documents folder.
#pragma once
#include <cstdint>

enum DownloadState : uint32_t {
  kDownloadIdle = 0,
  kDownloadRunning = 1,
  kDownloadDone = 2,
  kDownloadFailed = 3,
  kDownloadUnpacking = 4,
};

// The state; done and total (each may be null) get the bytes so far and the
// expected size.
DownloadState download_status(uint64_t* done, uint64_t* total);
// A finished (done or failed) download becomes idle; others are left alone.
void download_ack();
// Unpack the ZIP archives in folder (a device path); the number unpacked.
int zip_import_folder(const char* folder);
