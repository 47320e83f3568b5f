// The desktop's shell hook: the device scripts under "/mnt/us/fv/bin" and the
// power commands ("sync; reboot", "sync; poweroff") exist only on the
// e-reader, so nothing is ever handed to a shell here and every caller takes
// its failure path. Kept alone in this file: the test program links its own
// recording hook in place of this one.
#include "platform/device.h"

int platform_run_shell(const char*, int) { return -1; }
