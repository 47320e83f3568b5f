// Files the desktop hands to the program: "--open FILE" at start, and the
// files a second start passes to this running copy. A file inside the
// documents folder opens under the library's own path for it, so its place,
// reading record and progress are the library's; a file outside is imported
// first, as a drop is, and the copy opened. Application thread only.
#pragma once

// Bring the file at host_path (a path of the host, never remapped) into the
// library and open it now.
void app_desktop_open(const char* host_path);
// Take the requests the host queued (the shared waits call this on their
// event): each is brought into the library at once, and the last is opened
// when the main loop next comes round, whatever screen was up.
void app_desktop_take_requests();
// The main loop's head: take what waits and open the book a request left.
void app_desktop_open_pending();
// A request was taken and its book waits for the main loop's next pass.
bool app_desktop_open_waiting();
