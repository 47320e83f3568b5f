// The desktop window: SDL on the main thread. Mouse, keys, drops and close
// requests become InputEvents; frames arrive converted to colour from the
// application thread and are uploaded and painted here, because SDL draws
// only on the thread that made the window.
//
// The host frame (BGRA, alpha 255) and its size live under one lock, so a
// paint never uploads a half-converted frame. The size starts at 1072 x 1448
// and follows the framebuffer once it presents. The client area keeps the
// frame's aspect ratio: SDL has no call for that, so the size is corrected
// after each resize; a maximised window shows the frame letterboxed.
#include "platform/linux/window.h"

#include "platform/linux/sdl_api.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/host.h"
#include "platform/linux/portal.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "resources/embedded.h"

namespace {

constexpr int kMinClientWidth = 300;
constexpr int kBaseDpi = 96;
constexpr int kBaseHeight = 724;
constexpr Uint32 kCloseGraceMs = 2000;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Shared between the application thread (present) and the window thread.
struct HostFrame {
  std::mutex lock;
  std::unique_ptr<uint8_t, FreeDeleter> bgra;
  int width = kDefaultScreenWidth;
  int height = kDefaultScreenHeight;
  uint64_t version = 0;
};

// Window-thread state.
struct WindowState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_w = 0;
  int texture_h = 0;
  uint64_t uploaded_version = 0;
  int client_w = 0;
  int client_h = 0;
  int shown_frame_w = kDefaultScreenWidth;  // the aspect ratio the window keeps
  int shown_frame_h = kDefaultScreenHeight;
  Uint32 event_base = 0;  // first of our two user events
  bool mouse_down = false;
  struct DropImport* drop = nullptr;  // the paths of the drop under way
  SDL_TimerID close_timer = 0;
};

// One drop's paths, copied into the documents folder on a thread of their
// own, so that a large file does not stop the window answering. Drops are
// taken one after another, in the order they came; the application thread
// hears of what came in (or is told that nothing could be) when one ends.
struct DropImport {
  std::vector<std::string> paths;
};
std::mutex& g_drop_order = *new std::mutex;  // never destroyed, as below

void drop_import(void* argument) {
  std::unique_ptr<DropImport> drop(static_cast<DropImport*>(argument));
  std::lock_guard<std::mutex> hold(g_drop_order);
  bool imported = false, refused = false;
  for (const std::string& path : drop->paths) {
    if (path.size() <= 4096 && platform_import_file(path.c_str())) imported = true;
    else refused = true;
  }
  if (imported) platform_push_event(kInputDocumentsChanged, 0, 0);
  else if (refused) platform_push_notice(kImportNothingAddedNotice);
}

enum UserEvent { kEventRepaint = 0, kEventOpenDialog = 1, kEventRaise = 2, kUserEventCount = 3 };

// Never destroyed: the application thread may end the process with exit()
// while this thread still paints, so nothing here may run a destructor.
HostFrame& g_frame = *new HostFrame;
WindowState g_win;
std::atomic<bool> g_window_ready{false};
std::atomic<bool> g_repaint_pending{false};
std::atomic<Uint32> g_event_base{0};
std::atomic<bool> g_prefers_dark{false};
// Set and read on the application thread, which presents.
const uint8_t* (*g_class_map_of)(const uint8_t* pixels, int width, int height) = nullptr;

void post_user_event(int which) {
  if (!g_window_ready.load()) return;
  SDL_Event e{};
  e.type = g_event_base.load() + (Uint32)which;
  if (g_sdl.PushEvent(&e) != 1 && which == kEventRepaint) g_repaint_pending.store(false);
}

void frame_size(int* w, int* h) {
  std::lock_guard<std::mutex> hold(g_frame.lock);
  *w = g_frame.width;
  *h = g_frame.height;
}

// The part of the client area that shows the frame: all of it while the
// aspect ratio is kept, else the largest centred rectangle of that ratio.
SDL_Rect content_rect(int client_w, int client_h, int frame_w, int frame_h) {
  SDL_Rect r = {0, 0, client_w, client_h};
  if (client_w <= 0 || client_h <= 0 || frame_w <= 0 || frame_h <= 0) return r;
  int64_t fit_w = (int64_t)client_h * frame_w / frame_h;
  if (fit_w < client_w - 1) {
    r.w = (int)fit_w;
    r.x = (client_w - r.w) / 2;
  } else {
    int64_t fit_h = (int64_t)client_w * frame_h / frame_w;
    if (fit_h < client_h - 1) {
      r.h = (int)fit_h;
      r.y = (client_h - r.h) / 2;
    }
  }
  return r;
}

void paint() {
  if (!g_win.renderer) return;
  int frame_w = 0, frame_h = 0;
  bool have_frame = false;
  {
    std::lock_guard<std::mutex> hold(g_frame.lock);
    frame_w = g_frame.width;
    frame_h = g_frame.height;
    if (g_frame.bgra) {
      if (!g_win.texture || g_win.texture_w != frame_w || g_win.texture_h != frame_h) {
        if (g_win.texture) g_sdl.DestroyTexture(g_win.texture);
        g_win.texture = g_sdl.CreateTexture(g_win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          frame_w, frame_h);
        g_win.texture_w = g_win.texture ? frame_w : 0;
        g_win.texture_h = g_win.texture ? frame_h : 0;
        g_win.uploaded_version = 0;
      }
      if (g_win.texture && g_win.uploaded_version != g_frame.version) {
        g_sdl.UpdateTexture(g_win.texture, nullptr, g_frame.bgra.get(), frame_w * 4);
        g_win.uploaded_version = g_frame.version;
      }
      have_frame = g_win.texture != nullptr;
    }
  }
  // Before the first present the client area shows the paper colour.
  g_sdl.SetRenderDrawColor(g_win.renderer, 236, 238, 238, 255);
  g_sdl.RenderClear(g_win.renderer);
  if (have_frame) {
    int out_w = 0, out_h = 0;
    g_sdl.GetRendererOutputSize(g_win.renderer, &out_w, &out_h);
    SDL_Rect r = content_rect(out_w, out_h, frame_w, frame_h);
    g_sdl.RenderCopy(g_win.renderer, g_win.texture, nullptr, &r);
  }
  g_sdl.RenderPresent(g_win.renderer);
}

bool window_is_free_sized() {
  Uint32 flags = g_sdl.GetWindowFlags(g_win.window);
  return !(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
}

void set_client_size(int w, int h) {
  g_win.client_w = w;
  g_win.client_h = h;
  g_sdl.SetWindowSize(g_win.window, w, h);
}

// A rotated framebuffer changes the frame's shape: the window follows,
// keeping its height.
void follow_frame_shape() {
  int fw, fh;
  frame_size(&fw, &fh);
  if (fw == g_win.shown_frame_w && fh == g_win.shown_frame_h) return;
  g_win.shown_frame_w = fw;
  g_win.shown_frame_h = fh;
  g_sdl.SetWindowMinimumSize(g_win.window, kMinClientWidth, kMinClientWidth * fh / fw);
  if (!window_is_free_sized()) return;
  int w = g_win.client_w, h = g_win.client_h;
  window_keep_aspect(w, h + 1, fw, fh, &w, &h);
  set_client_size(w, h);
}

void on_resized(int w, int h) {
  if (window_is_free_sized()) {
    int cw = w, ch = h;
    window_keep_aspect(g_win.client_w, g_win.client_h, g_win.shown_frame_w, g_win.shown_frame_h, &cw, &ch);
    // One pixel off is the rounding of a size this window asked for itself.
    if (std::abs(cw - w) > 1 || std::abs(ch - h) > 1) {
      set_client_size(cw, ch);
      return;
    }
  }
  g_win.client_w = w;
  g_win.client_h = h;
}

void push_mouse(uint32_t type, int x, int y) {
  int fw, fh, cw, ch;
  frame_size(&fw, &fh);
  g_sdl.GetWindowSize(g_win.window, &cw, &ch);
  SDL_Rect r = content_rect(cw, ch, fw, fh);
  int fx, fy;
  window_map_point(x - r.x, y - r.y, r.w, r.h, fw, fh, &fx, &fy);
  platform_push_event(type, (uint32_t)fx, (uint32_t)fy);
}

std::atomic<bool> g_close_held{false};

Uint32 close_timer_fired(Uint32, void*) {
  // The application said it is ending and has a message up: its own wait
  // ends it (returning 0 stops the timer).
  if (g_close_held.load()) return 0;
  // The application did not end after the close request: end the process
  // without touching what its hung thread may hold.
  _exit(0);
}

void on_close_request() {
  platform_push_event(kInputQuit, 0, 0);
  if (!g_win.close_timer) g_win.close_timer = g_sdl.AddTimer(kCloseGraceMs, close_timer_fired, nullptr);
}

// Keys are inputs of their own, not taps: a page key turns one page (or a
// list's page) and can never land on a link or a book under the point a
// tap would have used.
void on_key(const SDL_KeyboardEvent& key) {
  bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  bool typing = platform_text_entry();
  switch (key.keysym.sym) {
    case SDLK_SPACE:
      if (!typing) platform_push_event(kInputKey, kKeyNextPage, 0);  // typing: a space arrives as text
      break;
    case SDLK_PAGEDOWN:
    case SDLK_RIGHT:
    case SDLK_DOWN:
      platform_push_event(kInputKey, kKeyNextPage, 0);
      break;
    case SDLK_PAGEUP:
    case SDLK_LEFT:
    case SDLK_UP:
      platform_push_event(kInputKey, kKeyPreviousPage, 0);
      break;
    case SDLK_BACKSPACE:
      if (typing) platform_push_event(kInputKey, kKeyBackspace, 0);
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (typing) platform_push_event(kInputKey, kKeyEnter, 0);
      break;
    case SDLK_ESCAPE:
      platform_push_event(kInputBack, 0, 0);
      break;
    case SDLK_o:
      if (ctrl) platform_open_file_dialog();
      break;
    case SDLK_l:
      if (ctrl) platform_open_documents_folder();
      break;
    case SDLK_q:  // as the close button: everything is saved first
      if (ctrl) on_close_request();
      break;
    default:
      break;
  }
}

// Text typed while text entry is on, one event per character.
void on_text(const char* text) {
  if (!platform_text_entry()) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int n = 1;
    while (n < 4 && (p[n] & 0xC0) == 0x80) n++;
    platform_push_event(kInputChar, input_char_pack(reinterpret_cast<const char*>(p), n), 0);
    p += n;
  }
}

void set_window_icon() {
  size_t len = 0;
  const unsigned char* bytes = embedded_find("icon.bmp", &len);
  if (!bytes) return;
  SDL_Surface* icon = g_sdl.LoadBMP_RW(g_sdl.RWFromConstMem(bytes, (int)len), 1);
  if (!icon) return;
  g_sdl.SetWindowIcon(g_win.window, icon);
  g_sdl.FreeSurface(icon);
}

}  // namespace

void window_initial_size(float vdpi, int work_h, int frame_w, int frame_h, int* w, int* h) {
  int dpi = vdpi >= 1.0f ? (int)vdpi : kBaseDpi;
  int height = dpi * kBaseHeight / kBaseDpi;
  if (work_h > 0 && height > work_h - 80) height = work_h - 80;
  if (frame_w <= 0 || frame_h <= 0) {
    frame_w = kDefaultScreenWidth;
    frame_h = kDefaultScreenHeight;
  }
  int width = (int)((int64_t)frame_w * height / frame_h);
  if (width < kMinClientWidth) {
    width = kMinClientWidth;
    height = (int)((int64_t)width * frame_h / frame_w);
  }
  *w = width;
  *h = height;
}

void window_keep_aspect(int old_w, int old_h, int frame_w, int frame_h, int* w, int* h) {
  if (frame_w <= 0 || frame_h <= 0) return;
  if (*h != old_h) {
    *w = (int)((int64_t)*h * frame_w / frame_h);
  } else {
    *h = (int)((int64_t)*w * frame_h / frame_w);
  }
  if (*w < kMinClientWidth) {
    *w = kMinClientWidth;
    *h = (int)((int64_t)kMinClientWidth * frame_h / frame_w);
  }
}

void window_map_point(int x, int y, int client_w, int client_h, int frame_w, int frame_h, int* fx, int* fy) {
  if (client_w < 1) client_w = 1;
  if (client_h < 1) client_h = 1;
  int64_t mx = (int64_t)x * frame_w / client_w;
  int64_t my = (int64_t)y * frame_h / client_h;
  if (mx < 0) mx = 0;
  if (my < 0) my = 0;
  if (mx > frame_w - 1) mx = frame_w - 1;
  if (my > frame_h - 1) my = frame_h - 1;
  *fx = (int)mx;
  *fy = (int)my;
}

void window_show_message(const char* title, const char* text) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  if (!sdl_ready()) return;
  g_sdl.ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

// A busy X server can refuse a connection for a moment (the connect fails
// with EAGAIN or is reset). SDL then quietly takes its next video driver,
// down to the offscreen one: the program would run with no window anyone can
// see while it holds the data folder. So only a real display will do, and a
// refused connection is tried again a few times before giving up. A driver
// named in SDL_VIDEODRIVER is taken as asked.
static bool open_display() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  // With no display named at all there is nothing to wait for.
  int attempts = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ? 6 : 1;
  for (int attempt = 0; attempt < attempts; attempt++) {
    if (attempt > 0) g_sdl.Delay(50u << attempt);
    if (g_sdl.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) continue;
    const char* driver = g_sdl.GetCurrentVideoDriver();
    if ((asked && *asked) || (driver && (!std::strcmp(driver, "x11") || !std::strcmp(driver, "wayland")))) {
      return true;
    }
    g_sdl.QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
    g_sdl.SetError("no display to show the window on");
  }
  return false;
}

bool window_open() {
  if (!sdl_ready()) {
    host_error("cannot open the window: SDL2 cannot be loaded");
    return false;
  }
  setenv("SDL_VIDEO_X11_WMCLASS", "VelloranInk", 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "VelloranInk", 0);
  g_sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  g_sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  g_sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  g_sdl.SetHint(SDL_HINT_APP_NAME, "Velloran Vuv");
  if (!open_display()) {
    host_error("cannot open the window: %s", g_sdl.GetError());
    return false;
  }
  Uint32 base = g_sdl.RegisterEvents(kUserEventCount);
  if (base == (Uint32)-1) {
    host_error("cannot open the window: no user events");
    return false;
  }
  g_win.event_base = base;
  g_event_base.store(base);

  float vdpi = 0;
  if (g_sdl.GetDisplayDPI(0, nullptr, nullptr, &vdpi) != 0) vdpi = kBaseDpi;
  SDL_Rect work;
  int work_h = 0;
  if (g_sdl.GetDisplayUsableBounds(0, &work) == 0) work_h = work.h;
  int fw, fh;
  frame_size(&fw, &fh);
  int w, h;
  window_initial_size(vdpi, work_h, fw, fh, &w, &h);

  // Made for OpenGL from the start where it can be: the accelerated renderer
  // would otherwise replace the window with a new one, and anything that
  // found the first one (a window manager rule, a test) would lose it.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  g_win.window = g_sdl.CreateWindow("Velloran Vuv", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                  flags | SDL_WINDOW_OPENGL);
  if (!g_win.window) {
    g_win.window = g_sdl.CreateWindow("Velloran Vuv", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
  }
  if (!g_win.window) {
    host_error("cannot open the window: %s", g_sdl.GetError());
    return false;
  }
  g_win.renderer = g_sdl.CreateRenderer(g_win.window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!g_win.renderer) g_win.renderer = g_sdl.CreateRenderer(g_win.window, -1, SDL_RENDERER_SOFTWARE);
  if (!g_win.renderer) {
    host_error("cannot draw into the window: %s", g_sdl.GetError());
    return false;
  }
  g_win.client_w = w;
  g_win.client_h = h;
  g_win.shown_frame_w = fw;
  g_win.shown_frame_h = fh;
  g_sdl.SetWindowMinimumSize(g_win.window, kMinClientWidth, kMinClientWidth * fh / fw);
  set_window_icon();
  g_sdl.EventState(SDL_DROPFILE, SDL_ENABLE);
  g_sdl.EventState(SDL_DROPBEGIN, SDL_ENABLE);
  g_sdl.EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
  // Dropped text is no file to import; left on, each such event would carry
  // a copy of the text that nobody frees.
  g_sdl.EventState(SDL_DROPTEXT, SDL_DISABLE);

  // The colour scheme is read once here and then followed by a watcher, so
  // the appearance check of every present costs nothing.
  int scheme = 0;
  if (portal_read_color_scheme(&scheme)) g_prefers_dark.store(scheme == 1);
  portal_watch_color_scheme([](int value) {
    bool dark = value == 1;
    if (g_prefers_dark.exchange(dark) != dark) platform_push_event(kInputThemeChanged, 0, 0);
  });

  g_sdl.StartTextInput();
  g_sdl.ShowWindow(g_win.window);
  paint();
  g_window_ready.store(true);
  return true;
}

void window_run() {
  SDL_Event e;
  while (g_sdl.WaitEvent(&e)) {
    if (e.type >= g_win.event_base && e.type < g_win.event_base + kUserEventCount) {
      if (e.type == g_win.event_base + kEventRepaint) {
        g_repaint_pending.store(false);
        follow_frame_shape();
        paint();
      } else if (e.type == g_win.event_base + kEventRaise) {
        if (g_sdl.GetWindowFlags(g_win.window) & SDL_WINDOW_MINIMIZED) g_sdl.RestoreWindow(g_win.window);
        g_sdl.RaiseWindow(g_win.window);
      } else {
        platform_open_file_dialog();
      }
      continue;
    }
    switch (e.type) {
      case SDL_QUIT:  // the close button, and SIGINT or SIGTERM
        on_close_request();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          on_resized(e.window.data1, e.window.data2);
          paint();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
          paint();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          g_win.mouse_down = true;
          g_sdl.CaptureMouse(SDL_TRUE);
          push_mouse(kInputTouchDown, e.button.x, e.button.y);
        }
        break;
      case SDL_MOUSEMOTION:
        if (g_win.mouse_down) push_mouse(kInputTouchMove, e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && g_win.mouse_down) {
          g_win.mouse_down = false;
          g_sdl.CaptureMouse(SDL_FALSE);
          push_mouse(kInputTouchUp, e.button.x, e.button.y);
        }
        break;
      case SDL_KEYDOWN:
        on_key(e.key);
        break;
      case SDL_TEXTINPUT:
        on_text(e.text.text);
        break;
      case SDL_DROPBEGIN:
        delete g_win.drop;
        g_win.drop = new DropImport;
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          if (!g_win.drop) g_win.drop = new DropImport;
          g_win.drop->paths.emplace_back(e.drop.file);
          g_sdl.free(e.drop.file);
        }
        break;
      case SDL_DROPCOMPLETE:
        if (g_win.drop && !g_win.drop->paths.empty() && !thread_start(drop_import, g_win.drop)) {
          drop_import(g_win.drop);  // no thread to be had: here, as it is
        } else if (g_win.drop && g_win.drop->paths.empty()) {
          delete g_win.drop;
        }
        g_win.drop = nullptr;
        break;
      default:
        break;
    }
  }
}

// --- platform.h -------------------------------------------------------------

void platform_set_class_map_hook(const uint8_t* (*class_map_of)(const uint8_t* pixels, int width, int height)) {
  g_class_map_of = class_map_of;
}

void platform_present(const uint8_t* pixels, int width, int height, bool full, int waveform, bool dark) {
  if (!pixels || width <= 0 || height <= 0) return;
  // The class map belongs to the framebuffer being presented; until it is
  // made every pixel is text, as with no map at all.
  const uint8_t* classes = g_class_map_of ? g_class_map_of(pixels, width, height) : nullptr;
  {
    std::lock_guard<std::mutex> hold(g_frame.lock);
    if (!g_frame.bgra || g_frame.width != width || g_frame.height != height) {
      // Out of memory: the previous picture stays on screen.
      if (uint8_t* fresh = static_cast<uint8_t*>(std::malloc((size_t)width * (size_t)height * 4))) {
        g_frame.bgra.reset(fresh);
        g_frame.width = width;
        g_frame.height = height;
      }
    }
    if (g_frame.bgra && g_frame.width == width && g_frame.height == height) {
      platform_convert_frame(pixels, classes, width, height, dark, g_frame.bgra.get());
      g_frame.version++;
    }
  }
  if (g_window_ready.load() && !g_repaint_pending.exchange(true)) post_user_event(kEventRepaint);
}

int platform_screen_size(int* width, int* height) {
  int w, h;
  frame_size(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

bool platform_prefers_dark() { return g_prefers_dark.load(); }

void platform_hold_close() { g_close_held.store(true); }

void platform_test_set_prefers_dark(bool dark) { g_prefers_dark.store(dark); }

void platform_request_open_dialog() { post_user_event(kEventOpenDialog); }

void window_raise() { post_user_event(kEventRaise); }

// The converted frame for tests: copies it out under the lock; false before
// the first present.
bool window_copy_frame(uint8_t* out, size_t capacity, int* width, int* height) {
  std::lock_guard<std::mutex> hold(g_frame.lock);
  if (!g_frame.bgra) return false;
  size_t bytes = (size_t)g_frame.width * g_frame.height * 4;
  *width = g_frame.width;
  *height = g_frame.height;
  if (bytes > capacity) return false;
  std::memcpy(out, g_frame.bgra.get(), bytes);
  return true;
}
