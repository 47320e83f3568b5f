// The About screen and the USB drive screen.
#pragma once

void about_screen();
