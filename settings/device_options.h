// Device options: the e-reader's own settings and power actions.
#pragma once

void device_options_screen();
