// Watching the documents folder: books copied into it (or into any of its
// sub-folders) while the program runs appear without a restart. inotify
// reports what changed; a change is announced as one "documents changed"
// event once the folder has been quiet for kDocsWatchQuietMs, so a copy of
// many files makes one rescan. Hidden files and the temporary names the
// program writes (".part", ".tmp") are not changes, so a download in
// progress or an import's temporary copy never starts a rescan, and a rescan
// itself writes nothing there. A folder that goes away is watched again once
// it is back.
//
// One watch per process. The host runs docs_watch_run on a thread of its
// own; tests drive docs_watch_step on the fake clock instead.
#pragma once

constexpr int kDocsWatchQuietMs = 300;
constexpr int kDocsWatchRetryMs = 2000;  // looking for a folder that is away

// Watch host_folder and its sub-folders; false when inotify is not to be had.
bool docs_watch_start(const char* host_folder);
void docs_watch_stop();
// Take what inotify has reported (without waiting) and, when the folder has
// been quiet long enough since the last change, push the event. Returns the
// ms until the next step is due, or -1 when nothing is waiting.
int docs_watch_step();
// The inotify descriptor to wait on between steps (-1 when not watching).
int docs_watch_fd();
// The thread body: wait on the descriptor and step, for ever.
void docs_watch_run(void*);
