// Speed and sleep-timer menus. See menus.h.
#include "audio/menus.h"

#include <cstdio>
#include <cstring>

#include "app/state_files.h"
#include "audio/protocol.h"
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

template <size_t N>
const MenuChoice* choose(const char* title, const MenuChoice (&choices)[N]) {
  ListMenuItem items[N];
  for (size_t i = 0; i < N; i++) items[i] = {choices[i].label, std::strlen(choices[i].label)};
  OptionalIndex pick = ui_list_menu(title, items, N);
  return pick.present && pick.index < N ? &choices[pick.index] : nullptr;
}

}  // namespace

void audio_speed_menu() {
  const MenuChoice* c = choose("Speed", kSpeeds);
  if (!c) return;
  settings().speed = c->value;
  settings_save(&settings());
  char line[32];
  std::snprintf(line, sizeof line, "speed:%d", c->value);
  audio_cmd_send(line);
}

void audio_timer_menu() {
  const MenuChoice* c = choose("Sleep timer", kTimers);
  if (!c) return;
  settings().sleeptimer = c->value;
  settings_save(&settings());
  char line[32];
  std::snprintf(line, sizeof line, "timer:%d", c->value * 60);
  audio_cmd_send(line);
}
