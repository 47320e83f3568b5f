// The input event queue: a ring of kInputQueueSize InputEvent entries with
// one slot kept free, guarded by one mutex and woken through one condition
// variable. The window thread pushes; the application thread waits.
//
// The same functions also run the test platform: a fake clock and a script of
// timed events stand in for real time and the window, so every wait of the
// program can be driven by a test without sleeping. clock_ms lives here so
// that every timed decision reads the fake clock while a test runs.
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"

namespace {

struct ScriptedEvent {
  double at_ms;
  InputEvent event;
};

struct EventQueue {
  std::mutex lock;
  std::condition_variable arrived;
  InputEvent ring[kInputQueueSize];
  uint32_t read = 0;   // next slot to take
  uint32_t write = 0;  // next slot to fill

  std::deque<std::string> open_requests;
  std::string notice;  // the newest waiting one; empty: none

  // Test platform, under the same lock; the flag is also read without it so
  // the real clock costs no locking.
  std::atomic<bool> test{false};
  double fake_now = 0;
  std::vector<ScriptedEvent> script;  // sorted by time, stable
  size_t script_next = 0;
  int ran_dry = 0;
};

// Never destroyed: the application thread ends the process with exit() while
// the window thread may still push events, so the queue runs no destructor.
EventQueue& g_queue = *new EventQueue;

std::atomic<bool> g_text_entry{false};

bool ring_empty() { return g_queue.read == g_queue.write; }

bool ring_full() { return (g_queue.write + 1) % kInputQueueSize == g_queue.read; }

void ring_append(uint32_t type, uint32_t x, uint32_t y) {
  if (ring_full()) return;
  g_queue.ring[g_queue.write] = {type, x, y};
  g_queue.write = (g_queue.write + 1) % kInputQueueSize;
}

InputEvent ring_take() {
  InputEvent e = g_queue.ring[g_queue.read];
  g_queue.read = (g_queue.read + 1) % kInputQueueSize;
  return e;
}

double real_clock_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

uint32_t deliver(const InputEvent& e, uint32_t* x, uint32_t* y) {
  if (x) *x = e.x;
  if (y) *y = e.y;
  return e.type;
}

// The fake-clock wait; the lock is held.
uint32_t test_wait(int32_t timeout_ms, uint32_t* x, uint32_t* y) {
  EventQueue& q = g_queue;
  if (!ring_empty()) return deliver(ring_take(), x, y);
  if (q.script_next < q.script.size()) {
    const ScriptedEvent& next = q.script[q.script_next];
    if (timeout_ms < 0 || next.at_ms <= q.fake_now + timeout_ms) {
      q.fake_now = std::max(q.fake_now, next.at_ms);
      q.script_next++;
      return deliver(next.event, x, y);
    }
  }
  if (timeout_ms >= 0) {
    q.fake_now += timeout_ms;
    return kInputNone;
  }
  // Nothing left and a wait without limit: the run is over. A quit ends every
  // wait loop of the program, so a scripted session always comes to an end.
  q.ran_dry++;
  return kInputQuit;
}

}  // namespace

double clock_ms() {
  if (g_queue.test.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> held(g_queue.lock);
    if (g_queue.test) return g_queue.fake_now;
  }
  return real_clock_ms();
}

void platform_push_event(uint32_t type, uint32_t x, uint32_t y) {
  {
    std::lock_guard<std::mutex> held(g_queue.lock);
    ring_append(type, x, y);
  }
  g_queue.arrived.notify_all();
}

void platform_push_tap(uint32_t x, uint32_t y) {
  platform_push_event(kInputTouchDown, x, y);
  platform_push_event(kInputTouchUp, x, y);
}

uint32_t platform_wait_event(int32_t timeout_ms, uint32_t* x, uint32_t* y) {
  std::unique_lock<std::mutex> held(g_queue.lock);
  if (g_queue.test) return test_wait(timeout_ms, x, y);
  const double t0 = real_clock_ms();
  while (ring_empty()) {
    if (timeout_ms < 0) {
      g_queue.arrived.wait(held);
      continue;
    }
    double remaining = t0 + timeout_ms - real_clock_ms();
    if (remaining < 1.0) return kInputNone;
    g_queue.arrived.wait_for(held, std::chrono::duration<double, std::milli>(remaining));
  }
  return deliver(ring_take(), x, y);
}

bool platform_event_pending() {
  std::lock_guard<std::mutex> held(g_queue.lock);
  if (!ring_empty()) return true;
  if (!g_queue.test) return false;
  return g_queue.script_next < g_queue.script.size() &&
         g_queue.script[g_queue.script_next].at_ms <= g_queue.fake_now;
}

void platform_wait_release() {
  for (;;) {
    uint32_t x = 0, y = 0;
    uint32_t type = platform_wait_event(-1, &x, &y);
    if (type == kInputTouchUp || type == kInputRelease) return;
    if (type == kInputQuit) {
      // Put the quit in front of whatever else waits, so the caller's very
      // next wait sees it.
      {
        std::lock_guard<std::mutex> held(g_queue.lock);
        if (!ring_full()) {
          g_queue.read = (g_queue.read + kInputQueueSize - 1) % kInputQueueSize;
          g_queue.ring[g_queue.read] = {kInputQuit, x, y};
        }
      }
      g_queue.arrived.notify_all();
      return;
    }
  }
}

// --- test platform ------------------------------------------------------------

void platform_test_begin() {
  std::lock_guard<std::mutex> held(g_queue.lock);
  g_queue.test = true;
  g_queue.fake_now = 0;
  g_queue.read = g_queue.write = 0;
  g_queue.script.clear();
  g_queue.open_requests.clear();
  g_queue.notice.clear();
  g_queue.script_next = 0;
  g_queue.ran_dry = 0;
}

void platform_test_end() {
  std::lock_guard<std::mutex> held(g_queue.lock);
  g_queue.test = false;
  g_queue.read = g_queue.write = 0;
  g_queue.script.clear();
  g_queue.open_requests.clear();
  g_queue.notice.clear();
  g_queue.script_next = 0;
}

bool platform_test_active() { return g_queue.test; }

void platform_test_script(double at_ms, uint32_t type, uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> held(g_queue.lock);
  std::vector<ScriptedEvent>& s = g_queue.script;
  // After every event of the same time or earlier: events given in order
  // arrive in order.
  auto at = std::upper_bound(s.begin() + g_queue.script_next, s.end(), at_ms,
                             [](double t, const ScriptedEvent& e) { return t < e.at_ms; });
  s.insert(at, ScriptedEvent{at_ms, {type, x, y}});
}

void platform_test_advance(double ms) {
  std::lock_guard<std::mutex> held(g_queue.lock);
  g_queue.fake_now += ms;
}

int platform_test_remaining() {
  std::lock_guard<std::mutex> held(g_queue.lock);
  return static_cast<int>(g_queue.script.size() - g_queue.script_next);
}

int platform_test_ran_dry() {
  std::lock_guard<std::mutex> held(g_queue.lock);
  return g_queue.ran_dry;
}

void platform_set_text_entry(bool on) { g_text_entry.store(on); }
bool platform_text_entry() { return g_text_entry.load(); }

void platform_push_open_request(const char* host_path) {
  if (!host_path || !host_path[0] || std::strlen(host_path) > kOpenRequestPathMax) return;
  {
    std::lock_guard<std::mutex> held(g_queue.lock);
    if (g_queue.open_requests.size() >= static_cast<size_t>(kOpenRequestsMax)) return;
    g_queue.open_requests.emplace_back(host_path);
  }
  platform_push_event(kInputOpen, 0, 0);
}

void platform_push_notice(const char* text) {
  if (!text || !text[0] || std::strlen(text) > kNoticeMax) return;
  {
    std::lock_guard<std::mutex> held(g_queue.lock);
    g_queue.notice = text;
  }
  platform_push_event(kInputNotice, 0, 0);
}

bool platform_take_notice(char* out, size_t capacity) {
  std::lock_guard<std::mutex> held(g_queue.lock);
  if (g_queue.notice.empty() || g_queue.notice.size() >= capacity) return false;
  std::memcpy(out, g_queue.notice.c_str(), g_queue.notice.size() + 1);
  g_queue.notice.clear();
  return true;
}

bool platform_take_open_request(char* out, size_t capacity) {
  std::lock_guard<std::mutex> held(g_queue.lock);
  if (g_queue.open_requests.empty() || capacity == 0) return false;
  const std::string& path = g_queue.open_requests.front();
  bool fits = path.size() < capacity;
  if (fits) std::memcpy(out, path.c_str(), path.size() + 1);
  g_queue.open_requests.pop_front();
  return fits;
}
