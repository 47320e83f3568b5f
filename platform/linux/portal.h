// The freedesktop desktop portal over the session bus: the system colour
// scheme and the file chooser. No session bus or no portal means "not
// available"; callers then take their plain path (light, or another dialog).
#pragma once
#include <string>
#include <vector>

// org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light.
// False when it cannot be read (within about a second).
bool portal_read_color_scheme(int* value);
// A detached thread that calls on_change with every new color-scheme value.
void portal_watch_color_scheme(void (*on_change)(int value));
// The portal's multi-select open dialog for books and audiobooks. 1 with
// the chosen host paths, 0 when the user cancelled, -1 when no portal answered.
int portal_choose_files(std::vector<std::string>* paths);

// The host path a file chooser's URI names: "file:///a%20b" -> "/a b"
// ("file://host/..." too); "" for other schemes and for a path holding a
// NUL. The URIs come from another program over the bus.
std::string portal_path_from_uri(const char* uri);

// The dialog's filter, shared with the other dialog programs.
extern const char* const kImportPatterns[];
