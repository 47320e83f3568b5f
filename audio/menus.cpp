// Speed and sleep-timer menus. See menus.h.
#include "audio/menus.h"

#include <cstdio>
#include <cstring>

#include "audio/protocol.h"
#include "state/settings.h"
#include "ui/list_menu.h"

namespace {

struct MenuChoice {
  const char* label;
  int value;
};

constexpr MenuChoice kSpeeds[] = {{"75%", 75},   {"100%", 100}, {"125%", 125}, {"150%", 150},
                                  {"175%", 175}, {"200%", 200}, {"250%", 250}, {"300%", 300}};
constexpr MenuChoice kTimers[] = {{"Off", 0},     {"5 min", 5},   {"15 min", 15}, {"30 min", 30},
                                  {"45 min", 45}, {"60 min", 60}, {"90 min", 90}};

// The menu, then the choice saved in one Settings field and sent to the
// engine as command + value x factor.
template <size_t N>
void choose_and_send(const char* title, const MenuChoice (&choices)[N], int32_t Settings::*field, const char* command,
                     int factor) {
  ListMenuItem items[N];
  for (size_t i = 0; i < N; i++) items[i] = {choices[i].label, std::strlen(choices[i].label)};
  OptionalIndex pick = ui_list_menu(title, items, N);
  if (!pick.present || pick.index >= N) return;
  int value = choices[pick.index].value;
  settings().*field = value;
  settings_save(&settings());
  char line[32];
  std::snprintf(line, sizeof line, "%s%d", command, value * factor);
  audio_cmd_send(line);
}

}  // namespace

void audio_speed_menu() { choose_and_send("Speed", kSpeeds, &Settings::speed, "speed:", 1); }

void audio_timer_menu() { choose_and_send("Sleep timer", kTimers, &Settings::sleeptimer, "timer:", 60); }
