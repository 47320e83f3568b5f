// A stand-in desktop portal on the session bus, served from a thread of this
// process: Settings.Read and SettingChanged for the colour scheme, and
// FileChooser.OpenFile answering at once with the configured URIs.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakePortal {
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> scheme{1};       // 1 dark, 2 light
  std::atomic<bool> emit_change{false};  // send one SettingChanged with scheme
  std::atomic<int> first_read_delay_ms{0};  // the next Read answers this late
  std::atomic<int> filters_seen{0};
  std::atomic<int> dialogs_opened{0};
  std::mutex lock;
  std::vector<std::string> uris;         // the dialog's answer
  std::thread thread;
};

FakePortal& fake_portal();
// Start serving; true once the portal's name is owned (within 5 s).
bool fake_portal_start();
void fake_portal_stop();

// The portal for one test: started answering scheme (its first Read
// first_read_delay_ms late), stopped when the holder goes.
struct FakePortalRun {
  bool started;
  explicit FakePortalRun(uint32_t scheme, int first_read_delay_ms = 0);
  ~FakePortalRun() { fake_portal_stop(); }
  FakePortalRun(const FakePortalRun&) = delete;
  FakePortalRun& operator=(const FakePortalRun&) = delete;
};
