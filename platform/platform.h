// The host layer: one input event queue shared by the window thread and the
// application thread, and the frame hand-over. The queue is a ring of 256
// InputEvent entries with one slot kept free (at most 255 wait); an event
// pushed into a full ring is dropped but the waiter is still woken.
//
// A test platform stands behind the same functions: platform_test_begin()
// switches the queue to a fake clock and scripted events (see the test hooks
// below), so gesture and screen tests run without sleeps or a window.
#pragma once
#include <cstddef>
#include <cstdint>

enum InputEventType : uint32_t {
  kInputNone = 0,          // returned by platform_wait_event on a time-out
  kInputTouchDown = 1,
  kInputTouchMove = 2,
  kInputTouchUp = 3,
  kInputRelease = 4,       // device only
  kInputQuit = 5,
  kInputDocumentsChanged = 6,
  kInputThemeChanged = 7,
  kInputBack = 8,          // the device's back button; Escape on the desktop
  kInputKey = 9,           // a key of the keyboard: x is an InputKey
  kInputChar = 10,         // a character typed while text entry is on: x packs its UTF-8 bytes
  kInputOpen = 11,         // the desktop asked to open a file (platform_take_open_request)
  kInputNotice = 12,       // the host has a message for the user (platform_take_notice)
};

// One typed character's UTF-8 bytes (1 to 4) packed into an event's x, the
// first byte lowest, and back; a byte 0 ends the character.
inline uint32_t input_char_pack(const char* bytes, int count) {
  uint32_t x = 0;
  for (int i = 0; i < count && i < 4; i++) x |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return x;
}
inline int input_char_unpack(uint32_t x, char out[4]) {
  int n = 0;
  while (n < 4 && ((x >> (8 * n)) & 0xFF) != 0) {
    out[n] = static_cast<char>((x >> (8 * n)) & 0xFF);
    n++;
  }
  return n;
}

// Keys the desktop's keyboard sends (InputEvent.x of kInputKey).
enum InputKey : uint32_t {
  kKeyNextPage = 1,      // Space (unless typing), Page Down, Right, Down
  kKeyPreviousPage = 2,  // Page Up, Left, Up
  kKeyBackspace = 3,     // only while text entry is on
  kKeyEnter = 4,         // only while text entry is on
};

struct InputEvent {
  uint32_t type;
  uint32_t x;
  uint32_t y;
};

constexpr int kInputQueueSize = 256;

// Append under the lock (dropped when full), then wake the waiter.
void platform_push_event(uint32_t type, uint32_t x, uint32_t y);
// Touch down then touch up at one point.
void platform_push_tap(uint32_t x, uint32_t y);
// Oldest event's type, or 0 after timeout_ms (negative: no limit); outputs
// untouched on a time-out.
uint32_t platform_wait_event(int32_t timeout_ms, uint32_t* x, uint32_t* y);
bool platform_event_pending();
// Wait until a type 3 or 4 is taken; a type 5 ends the wait and is put back in
// front of the ring (when it has room), so the caller's next wait takes it.
void platform_wait_release();

// Files the desktop asks to open (a second start with "--open FILE"): the
// host path is queued (at most kOpenRequestsMax wait; more are dropped) and
// a kInputOpen event pushed; the application takes them in order.
constexpr int kOpenRequestsMax = 8;
constexpr size_t kOpenRequestPathMax = 4095;
void platform_push_open_request(const char* host_path);
// The oldest queued request into out (capacity bytes); false when none waits.
bool platform_take_open_request(char* out, size_t capacity);

// A message from the host for the user, about something that happened away
// from the application thread (a file dialog that could not open, files of
// which none could be added): the newest one waits (a text past kNoticeMax
// bytes is not taken) and a kInputNotice event is pushed; the application
// shows it.
constexpr size_t kNoticeMax = 199;
void platform_push_notice(const char* text);
// The waiting notice into out (capacity bytes, NUL-ended); false when none waits.
bool platform_take_notice(char* out, size_t capacity);

// Text entry (the on-screen keyboard is up): while on, the host sends what
// the physical keyboard types as kInputChar events, and Backspace and Enter
// as keys; Space then types a space instead of turning the page.
void platform_set_text_entry(bool on);
bool platform_text_entry();
// Text entry on for as long as it lives (a screen that takes typing).
struct PlatformTextEntry {
  PlatformTextEntry() { platform_set_text_entry(true); }
  ~PlatformTextEntry() { platform_set_text_entry(false); }
  PlatformTextEntry(const PlatformTextEntry&) = delete;
  PlatformTextEntry& operator=(const PlatformTextEntry&) = delete;
};

// The host frame's size until the first present.
constexpr int kDefaultScreenWidth = 1072;
constexpr int kDefaultScreenHeight = 1448;

// Convert the grey frame through the three palettes under the lock and ask
// the window to repaint. full and waveform mean nothing on the desktop.
void platform_present(const uint8_t* pixels, int width, int height, bool full, int waveform, bool dark);
// Where platform_present finds the class map of the pixels it is given (null
// from the hook, or no hook: every pixel uses the text palette). The display
// registers it: the host knows nothing of the framebuffer it converts.
void platform_set_class_map_hook(const uint8_t* (*class_map_of)(const uint8_t* pixels, int width, int height));
// The host frame's size (1072 x 1448 at start); returns 1, or 0 with no display.
int platform_screen_size(int* width, int* height);
bool platform_prefers_dark();
void platform_request_open_dialog();
// The application answers the close and has something to tell before it
// ends (changes it could not save): the window's grace timer, which ends an
// application that hangs at the close, lets it end in its own time.
void platform_hold_close();

// Palette conversion used by platform_present: grey + class map -> BGRA
// (alpha 255). class_map may be null (every pixel uses the text palette).
void platform_convert_frame(const uint8_t* pixels, const uint8_t* class_map, int width, int height,
                            bool dark, uint8_t* bgra_out);

// --- test platform ------------------------------------------------------------
// While the test platform is on, clock_ms() reads a fake clock and
// platform_wait_event(timeout) works without real time: it takes the oldest
// event of the ring (platform_push_event still fills it); when the ring is
// empty it takes the next scripted event if that is due within the time-out
// (the clock jumps forward to the event's time), else it moves the clock on by
// the time-out and returns 0. A wait without limit takes the next scripted
// event however far off it is; when the script is used up it returns a quit
// (type 5) at once and counts the run as dry: every wait loop of the program
// ends on a quit, so a scripted session can never hang. Input waits treat the
// test platform as a display even though no window exists.
//
// Switch the queue to a fake clock starting at 0 ms with an empty script and
// an empty ring.
void platform_test_begin();
// Leave test mode (real clock, real waits); the ring and script are emptied.
void platform_test_end();
bool platform_test_active();
// Queue an event to arrive when the fake clock reaches at_ms; events given
// for the same time arrive in the order given.
void platform_test_script(double at_ms, uint32_t type, uint32_t x, uint32_t y);
// Advance the fake clock.
void platform_test_advance(double ms);
// Events of the script not delivered yet.
int platform_test_remaining();
// How many waits without limit found the script used up (each got a quit).
int platform_test_ran_dry();
// The host's colour-scheme answer (platform_prefers_dark) until the next call.
void platform_test_set_prefers_dark(bool dark);
