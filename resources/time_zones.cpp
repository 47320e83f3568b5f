#include "resources/time_zones.h"

// The rules are the last line of /usr/share/zoneinfo/<zone> (the POSIX
// footer of the TZif file); tests compare them with the host's copy.
static const TimeZoneEntry kZones[kTimeZoneCount] = {
    {"Atlantic/Madeira (WET/WEST)", "WET0WEST,M3.5.0/1,M10.5.0", 0, kDstEu, "Atlantic/Madeira"},
    {"UTC", "UTC0", 0, kDstNone, "UTC"},
    {"Europe/Helsinki (EET/EEST)", "EET-2EEST,M3.5.0/3,M10.5.0/4", 120, kDstEu, "Europe/Helsinki"},
    {"Europe/Berlin (CET/CEST)", "CET-1CEST,M3.5.0,M10.5.0/3", 60, kDstEu, "Europe/Berlin"},
    {"Europe/London (GMT/BST)", "GMT0BST,M3.5.0/1,M10.5.0", 0, kDstEu, "Europe/London"},
    {"America/New_York", "EST5EDT,M3.2.0,M11.1.0", -300, kDstUs, "America/New_York"},
    {"America/Los_Angeles", "PST8PDT,M3.2.0,M11.1.0", -480, kDstUs, "America/Los_Angeles"},
};

const TimeZoneEntry* tz_table() { return kZones; }
