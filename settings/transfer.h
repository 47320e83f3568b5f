// "Send books over Wi-Fi" (device only).
#pragma once

void settings_transfer_screen();
