// Libraries the program needs only now and then, loaded on first use instead
// of at start-up: FFmpeg (AAC and MP4 audio) and libcurl (HTTPS) bring in
// about 100 shared objects between them, which cost some 35 ms of every
// start before the first line of the program runs; SDL2 (window and sound)
// another 35 that the command-line modes never need. A library that cannot
// be loaded makes its calls fail as they fail on a bad file, a dead network
// or a missing display.
#pragma once
#include <mutex>

// The library named soname ("libcurl.so.4"), loaded with its symbols bound
// at once; null (and the reason on standard error) when it cannot be loaded.
// The handle stays loaded for the life of the process.
void* dynamic_library_open(const char* soname);

// The address of name in library (from dynamic_library_open); null when
// absent.
void* dynamic_library_symbol(void* library, const char* name);

// Fill *slot with name from library, typed as the function it stands for;
// false when absent.
template <class F>
bool dynamic_library_bind(void* library, const char* name, F** slot) {
  *slot = reinterpret_cast<F*>(dynamic_library_symbol(library, name));
  return *slot != nullptr;
}

// A library loaded at most once, from whichever thread asks first: load
// (which opens it and binds its symbols) runs on the first call, and every
// call answers what it returned.
struct DynamicLibraryOnce {
  std::once_flag once;
  bool ready = false;
};
bool dynamic_library_ready(DynamicLibraryOnce* library, bool (*load)());
