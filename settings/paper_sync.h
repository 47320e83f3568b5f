// Fetching today's Morning Paper now, through the device's paper script
// (Wi-Fi on, fetch into the documents folder's "Morning Paper", Wi-Fi off),
// then a rescan so the new edition is pinned at the top of the library.
// Quick settings and "Feed and wake time" both offer it.
#pragma once

constexpr const char kPaperSyncCommand[] = "sh /mnt/us/fv/bin/fv-morning.sh sync >/dev/null 2>&1";

// Says what happens, runs the script and says how it went (a failed script
// never reads as success); true when the script reported success.
bool paper_sync_now();
