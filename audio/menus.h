// The "Speed" and "Sleep timer" list menus, shared by the audiobook player
// and the Settings hub. A choice is saved in "settings.txt" at once and sent
// to the engine ("speed:N", "timer:S"), whether or not one runs; the next
// engine start drops a command nobody read.
#pragma once

// 75 % to 300 %: Settings.speed.
void audio_speed_menu();
// Off, 5 to 90 min: Settings.sleeptimer (minutes); the engine gets seconds,
// and "Off" sends 0, which clears a running deadline.
void audio_timer_menu();
